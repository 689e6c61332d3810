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
; block loops run with interrupts off; single bytes may be held up by one,
; which the handshake does not mind. The client lives above 0x8000, so none
; of the loops runs in contended memory, and every IN and OUT of a transfer
; has A below 0x20 or at 0xF0 and above on the high address lines, where the
; ULA holds no access. Only the start of a request waits with a time-out and
; BREAK.

PORT            equ 0x7F
STROBE_0        equ 0x10        ; OR into a nibble: shown with our strobe 0

; Takes one nibble from the PC into A (0-15), its strobe test folded into the
; echo: ADD A,0xF0 carries exactly when the PC's strobe (bit 4) is set, and
; leaves the nibble with bit 4 clear (our strobe 1) or 0xF0 + nibble (bit 4
; set: the echo with our strobe 0; D5-D7 are not latched). So one OUT serves
; both: while the PC's strobe is still set from the nibble before, our strobe
; 1 stays shown; once it is clear the echo follows its lines; the read that
; finds it set again takes the nibble and shows our strobe 1.
TAKE_NIBBLE     MACRO
                LOCAL tn_clear, tn_echo
tn_clear:
        in a,(PORT)
        add a,0xF0
        out (PORT),a
        jr c,tn_clear
tn_echo:
        in a,(PORT)
        add a,0xF0
        out (PORT),a
        jr nc,tn_echo
                ENDM

; The bytes of a block: B and D count them (as block_count sets them), each
; goes to HL on and is XORed into C; uses E. A is 0 between the bytes, so
; that the first poll of the next one is not contended.
TAKE_BYTES      MACRO
                LOCAL tb_byte
tb_byte:
        TAKE_NIBBLE
        add a,a
        add a,a
        add a,a
        add a,a
        ld e,a
        xor a
        TAKE_NIBBLE
        or e
        ld (hl),a
        xor c
        ld c,a
        xor a
        inc hl
        djnz tb_byte
        dec d
        jr nz,tb_byte
                ENDM

; Sends A to the PC (its ReceiveByte). Uses A, D, E.
send_byte:
        ld d,a
        rrca
        rrca
        rrca
        rrca
        call send_nibble
        ld a,d
; E holds the nibble shown with strobe 0, which is also the echo to wait
; for; once it has come, our strobe 1 goes out with the nibble lines at 0,
; which the PC no longer looks at.
send_nibble:
        and 0x0F
        or STROBE_0
        ld e,a
sn_clear:
        in a,(PORT)             ; wait until the PC's strobe is clear
        cp STROBE_0
        jr nc,sn_clear
        ld a,e
        out (PORT),a
sn_echo:
        in a,(PORT)             ; the PC's strobe set over the same nibble
        xor e
        jr nz,sn_echo
        out (PORT),a            ; A is 0: strobe 1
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
        TAKE_NIBBLE
rb_high_taken:
        add a,a
        add a,a
        add a,a
        add a,a
        ld d,a
        xor a
        TAKE_NIBBLE
        or d
        ret

; A count of DE (1-65535) as DJNZ takes it: B the bytes of the first turn
; (0 for 256), D the turns.
block_count:
        ld b,e
        dec de
        inc d
        ret

; Receives DE bytes to HL, XORing each into C. 210 T-states a byte when the
; PC answers at once: 144 for the four polls and OUTs, the rest to put the
; byte together, store, check and count it.
receive_block:
        ld a,d
        or e
        ret z
        di
        call block_count
        xor a
        TAKE_BYTES
        ei
        ret

; Sends DE bytes from HL, XORing each into C: send_nibble's steps, twice,
; with the checksum and the count between the OUT of a nibble and the first
; look for its echo, which a real PC needs microseconds to give. D holds
; STROBE_0 for the strobe test, the turns of 256 bytes are counted in
; send_turns. 238 T-states a byte when the PC answers at once.
send_block:
        ld a,d
        or e
        ret z
        di
        call block_count
        ld a,d
        ld (send_turns),a
        ld d,STROBE_0
sk_byte:
        ld a,(hl)
        rrca
        rrca
        rrca
        rrca
        and 0x0F
        or d
        ld e,a
sk_high_clear:
        in a,(PORT)
        cp d
        jr nc,sk_high_clear
        ld a,e
        out (PORT),a
        ld a,(hl)
        xor c
        ld c,a
        and e                   ; below 0x20 on the high address lines
sk_high_echo:
        in a,(PORT)
        xor e
        jr nz,sk_high_echo
        out (PORT),a
        ld a,(hl)
        and 0x0F
        or d
        ld e,a
sk_low_clear:
        in a,(PORT)
        cp d
        jr nc,sk_low_clear
        ld a,e
        out (PORT),a
        inc hl
sk_low_echo:
        in a,(PORT)
        xor e
        jr nz,sk_low_echo
        out (PORT),a
        djnz sk_byte
        ld a,(send_turns)
        dec a
        ld (send_turns),a
        jr nz,sk_byte
        ei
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
; The polls are TAKE_NIBBLE's, with the BREAK test between them.
receive_first:
        call break_held
        jp nc,link_break
        in a,(PORT)
        add a,0xF0
        out (PORT),a
        jr c,receive_first
rf_echo:
        call break_held
        jp nc,link_break
        in a,(PORT)
        add a,0xF0
        out (PORT),a
        jr nc,rf_echo
        jp rb_high_taken

; BREAK or a silent PC at a wait: our strobe back to 1, the report (the next
; call brings the link back in step).
link_break:
        ld e,REPORT_BREAK
        jr link_abandon
link_absent:
        ld e,REPORT_DEVICE
link_abandon:
        xor a
        out (PORT),a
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
        di                      ; the probes and the settling are counted in T-states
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
        ei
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
