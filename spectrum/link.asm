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
; exchange. This brings it back to waiting for a letter, by the procedure of
; docs/coming-back-in-step.md: it takes or gives nibbles until two probes in
; a row have been dropped, which only happens while the server waits for a
; letter (it drops a high nibble of 8 or more there and shows 8 again; in
; every other receive a taken 15 is shown back). A server that was sending
; drains its answer into us; one that was receiving gets bytes of 0xFF, and a
; byte whose high nibble it already had is completed with the low nibble 1
; (9 when that high nibble is 1), so that a name never gets a 0 or a quote.
;
;   C  probes dropped in a row
;   D  RC_FIRST until a nibble has been exchanged; RC_PROBED after a taken
;      probe (the PC may be taking data, and its 15 is the probe's)
;   E  nibbles 8 still taken without a probe after one the PC sent (quick)

PROBE_LONG      equ 6731        ; 100 ms in turns of rc_probe's 52 T-states:
                                ; an idle server's slowest poll is far below
PROBE_SHORT     equ 673         ; 10 ms, once a nibble has moved: the server
                                ; then polls without sleeping for 50 ms
RC_FIRST        equ 1
RC_PROBED       equ 2
QUICK_EIGHTS    equ 4

recover:
        xor a
        out (PORT),a            ; our strobe 1
        ld c,a
        ld e,a
        ld d,RC_FIRST
rc_next:
        call arm_wait           ; each nibble that moves starts the time-out anew
rc_settle:                      ; the PC's strobe clear and its lines still for
        in a,(PORT)             ; two reads 34 T-states (10 us) apart: after a
        bit 4,a                 ; byte the PC shows its low nibble once more on
        jr nz,rc_unsettled      ; its way to what it does next
        ld b,a
        nop
        in a,(PORT)
        cp b
        jr z,rc_settled
rc_unsettled:
        call wait_tick
        jr rc_settle
rc_settled:
        cp 8
        jr nz,rc_nibble
        ld a,e                  ; an 8 soon after a nibble the PC sent: take it
        and a
        jr z,rc_probe_15
        dec e
        jr rc_take
rc_probe_15:
        ld hl,PROBE_SHORT
        bit 0,d                 ; RC_FIRST: the server may sleep between polls
        jr z,rc_probe_shown
        ld hl,PROBE_LONG
rc_probe_shown:
        ld a,0x0F
        call rc_probe
        jr z,rc_sends           ; not taken: the PC is sending the nibble 8
rc_wait_clear:                  ; taken: what does the PC show after it?
        in a,(PORT)
        bit 4,a
        jr z,rc_shown
        call wait_tick
        jr rc_wait_clear
rc_shown:
        ld d,RC_PROBED
        ld e,0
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

rc_nibble:                      ; P is not 8: the PC sends it, or it took it as
        bit 0,d                 ; a high nibble and waits for the low one
        jr z,rc_later
        cp 1                    ; the first nibble tells which: show 1 (9 when
        ld a,1                  ; P is 1) for the short time
        jr nz,rc_first
        ld a,9
rc_first:
        ld hl,PROBE_SHORT
        call rc_probe
        jr z,rc_sends
        ld d,0                  ; taken as the low nibble
        ld c,d
        ld e,d
        jr rc_next
rc_later:
        ld e,0                  ; after a taken probe no 8 goes without one
        bit 1,d                 ; RC_PROBED
        jr nz,rc_take
rc_sends:
        ld e,QUICK_EIGHTS
rc_take:                        ; take the PC's nibble: while its strobe is
        in a,(PORT)             ; clear, show what it shows with strobe 0
        bit 4,a
        jr nz,rc_taken
        or STROBE_0
        out (PORT),a
        call wait_tick
        jr rc_take
rc_taken:
        and 0x0F
        out (PORT),a            ; our strobe 1
        ld c,0
        ld d,c
        jp rc_next

; Shows the nibble in A with strobe 0 for up to HL turns; NZ when the PC set
; its strobe (it took the nibble), and then our strobe 1 is shown.
rc_probe:
        ld b,a
        or STROBE_0
        out (PORT),a
rp_wait:
        in a,(PORT)
        bit 4,a
        jr nz,rp_taken
        dec hl
        ld a,h
        or l
        jr nz,rp_wait
        ret
rp_taken:
        ld a,b
        out (PORT),a
        ret
