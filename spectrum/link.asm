; The Spectrum's half of the nibble link, on the interface's port 0x7F.
;
;   IN A,(0x7F):   bit  7 6 5 4      3 2 1 0
;                       0 0 0 PCstb  PC nibble     (PCstb = the PC's strobe)
;   OUT (0x7F),A:  bit  4 = 1 shows the Spectrum's strobe 0 to the PC (Busy
;                  high), 0 shows strobe 1 (idle); bits 0-3 = our nibble.
;
; A byte crosses as two nibbles, the high one first, each echoed by the side
; that receives it. Within a transfer every wait spins without a time-out:
; the PC always answers, so the loops here are as short as they can be. The
; client lives above 0x8000, so none of them runs in contended memory. A goes
; out on the high address lines: within a nibble it is below 0x20, but the
; first poll of a block's byte carries the count's test (D OR E), and when
; that falls in 0x40-0x7F the ULA holds that one IN (about 1.6 T-states a
; byte on average, less than clearing A would cost). Only the start of a
; request waits with a time-out and BREAK.

PORT            equ 0x7F
STROBE_0        equ 0x10        ; OR into a nibble: shown with our strobe 0

; Sends A to the PC (its ReceiveByte). Uses A, B, D, E.
send_byte:
        ld e,a
        rrca
        rrca
        rrca
        rrca
        call send_nibble
        ld a,e
send_nibble:
        and 0x0F
        ld d,a                  ; the nibble with our strobe 1
        or STROBE_0
        ld b,a                  ; with strobe 0; also the echo to wait for
sn_clear:
        in a,(PORT)             ; wait until the PC's strobe is clear
        bit 4,a
        jr nz,sn_clear
        ld a,b
        out (PORT),a
sn_echo:
        in a,(PORT)             ; the PC's strobe set over the same nibble
        cp b
        jr nz,sn_echo
        ld a,d
        out (PORT),a
        ret

; Sends the count in BC, low byte first (the server's ReceiveCount).
send_count:
        push bc
        ld a,c
        call send_byte
        pop bc
        ld a,b
        jp send_byte

; Sends BC bytes from HL, after their count.
send_text:
        push bc
        call send_count
        pop bc
st_next:
        ld a,b
        or c
        ret z
        ld a,(hl)
        push bc
        call send_byte
        pop bc
        inc hl
        dec bc
        jr st_next

; Receives one byte from the PC (its SendByte) into A. Uses A, D.
receive_byte:
rb_high_clear:
        in a,(PORT)
        bit 4,a
        jr nz,rb_high_clear
rb_high_echo:
        or STROBE_0             ; copy the PC's nibble back, our strobe 0
        out (PORT),a
        in a,(PORT)
        bit 4,a
        jr z,rb_high_echo
        and 0x0F                ; the PC's strobe set: take the nibble
        out (PORT),a            ; and show strobe 1
        add a,a
        add a,a
        add a,a
        add a,a
        ld d,a
rb_low_clear:
        in a,(PORT)
        bit 4,a
        jr nz,rb_low_clear
rb_low_echo:
        or STROBE_0
        out (PORT),a
        in a,(PORT)
        bit 4,a
        jr z,rb_low_echo
        and 0x0F
        out (PORT),a
        or d
        ret

; Receives DE bytes to HL, XORing each into C. The byte loop is
; receive_byte's, inline.
receive_block:
        ld a,d
        or e
        ret z
rk_byte:
        in a,(PORT)
        bit 4,a
        jr nz,rk_byte
rk_high_echo:
        or STROBE_0
        out (PORT),a
        in a,(PORT)
        bit 4,a
        jr z,rk_high_echo
        and 0x0F
        out (PORT),a
        add a,a
        add a,a
        add a,a
        add a,a
        ld b,a
rk_low_clear:
        in a,(PORT)
        bit 4,a
        jr nz,rk_low_clear
rk_low_echo:
        or STROBE_0
        out (PORT),a
        in a,(PORT)
        bit 4,a
        jr z,rk_low_echo
        and 0x0F
        out (PORT),a
        or b
        ld (hl),a
        xor c
        ld c,a
        inc hl
        dec de
        ld a,d
        or e
        jp nz,rk_byte
        ret

; Sends DE bytes from HL, XORing each into C. The two nibbles are
; send_nibble's, inline; B holds the one shown with strobe 0, which is also
; the echo to wait for.
send_block:
        ld a,d
        or e
        ret z
sk_byte:
        ld a,(hl)
        xor c
        ld c,a
        ld a,(hl)
        rrca
        rrca
        rrca
        rrca
        and 0x0F
        or STROBE_0
        ld b,a
sk_high_clear:
        in a,(PORT)
        bit 4,a
        jr nz,sk_high_clear
        ld a,b
        out (PORT),a
sk_high_echo:
        in a,(PORT)
        cp b
        jr nz,sk_high_echo
        xor STROBE_0            ; the same nibble, our strobe 1
        out (PORT),a
        ld a,(hl)
        and 0x0F
        or STROBE_0
        ld b,a
sk_low_clear:
        in a,(PORT)
        bit 4,a
        jr nz,sk_low_clear
        ld a,b
        out (PORT),a
sk_low_echo:
        in a,(PORT)
        cp b
        jr nz,sk_low_echo
        xor STROBE_0
        out (PORT),a
        inc hl
        dec de
        ld a,d
        or e
        jp nz,sk_byte
        ret

; ---- The waits at the start of a request: BREAK and a time-out ----

; About 3 s at 3.5 MHz for each unit of the high byte (a tick with its poll
; takes some 170 T-states).
PC_WAIT         equ 3

; Arms the time-out for a wait on the PC.
arm_wait:
        ld hl,0
        ld (wait_low),hl
        ld a,PC_WAIT
        ld (wait_high),a
        ret

; Called after each poll that did not find what a guarded wait expects:
; BREAK ends the request with report D, a PC silent for the whole time-out
; with report J. Keeps every register but A and F.
wait_tick:
        push hl
        ld hl,(wait_low)
        dec hl
        ld (wait_low),hl
        ld a,h
        or l
        jr nz,wt_keys
        ld hl,wait_high
        dec (hl)
        jp z,link_absent
wt_keys:
        pop hl
        ld a,0x7F               ; SPACE
        in a,(0xFE)
        rra
        ret c
        ld a,0xFE               ; CAPS SHIFT
        in a,(0xFE)
        rra
        ret c
        jp link_break

; Sends the request letter in A: the PC must take it within the time-out.
send_letter:
        push af
        ld a,(out_of_step)
        and a
        call nz,recover
        call arm_wait
        pop af
        ld e,a
        rrca
        rrca
        rrca
        rrca
        call sl_nibble
        ld a,e
sl_nibble:
        and 0x0F
        ld d,a
        or STROBE_0
        ld b,a
sl_clear:
        in a,(PORT)
        bit 4,a
        jr z,sl_show
        call wait_tick
        jr sl_clear
sl_show:
        ld a,b
        out (PORT),a
sl_echo:
        in a,(PORT)
        cp b
        jr z,sl_taken
        call wait_tick
        jr sl_echo
sl_taken:
        ld a,d
        out (PORT),a
        ret

; Receives the first byte of an answer into A: BREAK until its first nibble
; has come ends the request with report D, and the next request brings the
; link back in step first. There is no time-out: the PC may work a while.
receive_first:
        call break_held
        jp nc,link_break
        in a,(PORT)
        bit 4,a
        jr nz,receive_first
rf_echo:
        or STROBE_0
        out (PORT),a
        call break_held
        jp nc,link_break
        in a,(PORT)
        bit 4,a
        jr z,rf_echo
        and 0x0F
        out (PORT),a
        add a,a
        add a,a
        add a,a
        add a,a
        ld d,a
        jp rb_low_clear

; BREAK or a silent PC at a wait: our strobe back to 1, the link marked out
; of step, the report.
link_break:
        ld e,REPORT_BREAK
        jr link_abandon
link_absent:
        ld e,REPORT_DEVICE
link_abandon:
        xor a
        out (PORT),a
        inc a
        ld (out_of_step),a
        ld a,e
        jp report

; ---- Bringing the link back in step ----
;
; After a request was left half done, the server may be anywhere in an
; exchange. This brings it back to waiting for a letter: it takes or gives
; nibbles until two high nibbles in a row have been dropped, which only
; happens while the server waits for a letter (it drops a high nibble of 8
; or more there and shows 8 again). A server that was sending drains its
; answer into us; one that was receiving gets bytes of 0xFF.

PROBE_WAIT      equ 0x4000      ; about 240 ms: far above the server's slowest poll

recover:
        xor a
        out (PORT),a            ; our strobe 1
        ld c,a                  ; C = high nibbles dropped in a row
rc_next:
        call arm_wait           ; each nibble that moves starts the time-out anew
        call rc_wait_clear      ; the PC's nibble, strobe clear
        cp 8
        jr nz,rc_give
        ld a,0x0F | STROBE_0    ; probe with nibble 15
        out (PORT),a
        ld hl,PROBE_WAIT
rc_probe:
        in a,(PORT)
        cp 0x0F | STROBE_0
        jr z,rc_echoed
        dec hl
        ld a,h
        or l
        jr nz,rc_probe
        ld a,8                  ; no echo: the server is sending a nibble 8
rc_give:
        ld c,0                  ; take the PC's nibble or give it back: while
rc_follow:                      ; its strobe is clear, echo what it shows (a
        ld b,a                  ; nibble read just after our strobe 1 may be
        or STROBE_0             ; the last one, still on its lines)
        out (PORT),a
        in a,(PORT)
        bit 4,a
        jr nz,rc_given
        call wait_tick
        in a,(PORT)
        bit 4,a
        jr z,rc_follow
rc_given:
        and 0x0F
        out (PORT),a
        jr rc_next
rc_echoed:
        ld a,0x0F
        out (PORT),a
        call rc_wait_clear
        cp 8
        jr nz,rc_kept
        inc c                   ; dropped: the server showed 8 again
        ld a,c
        cp 2
        jr c,rc_next
        xor a
        ld (out_of_step),a
        ret
rc_kept:
        ld c,0
        jr rc_next

; Waits until the PC's strobe is clear; returns its nibble in A.
rc_wait_clear:
        in a,(PORT)
        bit 4,a
        ret z
        call wait_tick
        jr rc_wait_clear
