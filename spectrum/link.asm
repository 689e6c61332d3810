; SPDX-License-Identifier: GPL-3.0-or-later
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
;
; The numbers at the start of a comment are T-states at 3.5 MHz, uncontended
; ("12/7": a jump taken / not taken). A poll loop is counted for one turn;
; the totals count each wait as met at its first look, as a PC that keeps
; up meets it: its answer comes within the instructions in between. Each
; look that finds no answer yet costs one more turn.

PORT            equ 0x7F
STROBE_0        equ 0x10        ; OR into a nibble: shown with our strobe 0

; Takes one nibble from the PC into A (0-15), its strobe test folded into the
; echo: ADD A,0xF0 carries exactly when the PC's strobe (bit 4) is set, and
; leaves the nibble with bit 4 clear (our strobe 1) or 0xF0 + nibble (bit 4
; set: the echo with our strobe 0; D5-D7 are not latched). So one OUT serves
; both: while the PC's strobe is still set from the nibble before, our strobe
; 1 stays shown; once it is clear the echo follows its lines; the read that
; finds it set again takes the nibble and shows our strobe 1.
;
; 72 T-states when each wait is met at its first look, 36 for each loop; a
; turn that has to look again costs 41.
TAKE_NIBBLE     MACRO
                LOCAL tn_clear, tn_echo
tn_clear:                       ; the PC's strobe still set from the last nibble?
        in a,(PORT)             ; 11  the PC's strobe and nibble
        add a,0xF0              ;  7  carry: its strobe set; bit 4: NOT its strobe
        out (PORT),a            ; 11  set: our strobe 1 again; clear: echo, strobe 0
        jr c,tn_clear           ; 12/7 until the PC clears its strobe with the nibble
tn_echo:                        ; echo the lines until the PC confirms them
        in a,(PORT)             ; 11
        add a,0xF0              ;  7  no carry: still clear, A = 0xF0 + its nibble
        out (PORT),a            ; 11  the echo again, or (carry) our strobe 1
        jr nc,tn_echo           ; 12/7 until its strobe is set over the same nibble
                ENDM            ; A = the nibble, 0-15, shown with our strobe 1

; The bytes of a block: B and D count them (as block_count sets them), each
; goes to HL on and is XORed into C; uses E. A is 0 between the bytes, so
; that the first poll of the next one is not contended.
;
; 210 T-states a byte when the PC answers at once: 144 for the four polls
; and OUTs (two TAKE_NIBBLEs), 66 for the rest: 24 between the nibbles and
; 42 after the byte, while the PC gets its next nibble ready.
TAKE_BYTES      MACRO
                LOCAL tb_byte
tb_byte:
        TAKE_NIBBLE             ; 72  the high nibble
        add a,a                 ;  4
        add a,a                 ;  4
        add a,a                 ;  4
        add a,a                 ;  4  shifted into bits 4-7
        ld e,a                  ;  4  kept in E
        xor a                   ;  4  A 0 on the address lines of the next IN
        TAKE_NIBBLE             ; 72  the low nibble
        or e                    ;  4  the whole byte
        ld (hl),a               ;  7  stored
        xor c                   ;  4
        ld c,a                  ;  4  into the running XOR
        xor a                   ;  4  A 0 again for the next byte's first IN
        inc hl                  ;  6
        djnz tb_byte            ; 13/8 the bytes of this turn of 256
        dec d                   ;  4
        jr nz,tb_byte           ; 12/7 the next turn
                ENDM

; Sends A to the PC (its ReceiveByte). Uses A, D, E.
; 243 T-states a byte, the caller's CALL aside, when each wait is met at
; its first look.
send_byte:
        ld d,a                  ;  4  the byte kept for its low nibble
        rrca                    ;  4
        rrca                    ;  4
        rrca                    ;  4
        rrca                    ;  4  the high nibble in bits 0-3
        call send_nibble        ; 17
        ld a,d                  ;  4  then the low nibble: on into send_nibble
; E holds the nibble shown with strobe 0, which is also the echo to wait
; for; once it has come, our strobe 1 goes out with the nibble lines at 0,
; which the PC no longer looks at.
send_nibble:
        and 0x0F                ;  7
        or STROBE_0             ;  7  the nibble with our strobe 0
        ld e,a                  ;  4  and the echo the PC will give of it
sn_clear:
        in a,(PORT)             ; 11  wait until the PC's strobe is clear:
        cp STROBE_0             ;  7  below 0x10, so the PC has taken the
        jr nc,sn_clear          ; 12/7 last nibble and waits for this one
        ld a,e                  ;  4
        out (PORT),a            ; 11  the nibble, strobe 0: the PC may take it
sn_echo:
        in a,(PORT)             ; 11  the PC's strobe set over the same nibble
        xor e                   ;  4  is its echo: equal to E
        jr nz,sn_echo           ; 12/7
        out (PORT),a            ; 11  A is 0: strobe 1, the nibble taken
        ret                     ; 10

; Sends the count in BC, low byte first (the server's ReceiveCount).
send_count:
        push bc                 ; 11  BC kept whole for the caller
        ld a,c                  ;  4  the low byte
        call send_byte          ; 17
        pop bc                  ; 10
        ld a,b                  ;  4  the high byte
        jp send_byte            ; 10  which returns to the caller

; Sends BC bytes from HL, after their count.
send_text:
        push bc                 ; the count again for the loop
        call send_count
        pop bc
st_next:
        ld a,b                  ; BC bytes left
        or c
        ret z
        ld a,(hl)               ; the next character
        push bc                 ; the count kept across the byte
        call send_byte
        pop bc
        inc hl
        dec bc
        jr st_next

; Receives one byte from the PC (its SendByte) into A. Uses A, D.
receive_byte:
        TAKE_NIBBLE             ; 72  the high nibble
rb_high_taken:                  ; (receive_first joins here with it in A)
        add a,a                 ;  4
        add a,a                 ;  4
        add a,a                 ;  4
        add a,a                 ;  4  into bits 4-7
        ld d,a                  ;  4
        xor a                   ;  4  A 0 on the address lines of the next IN
        TAKE_NIBBLE             ; 72  the low nibble
        or d                    ;  4  the byte
        ret                     ; 10

; A count of DE (1-65535) as DJNZ takes it: B the bytes of the first turn
; (0 for 256), D the turns.
block_count:
        ld b,e                  ;  4  E bytes in the first turn, 256 when E is 0
        dec de                  ;  6  (DE - 1) / 256 full turns after it
        inc d                   ;  4  and the first: D turns in all
        ret                     ; 10

; Receives DE bytes to HL, XORing each into C. 210 T-states a byte when the
; PC answers at once: 144 for the four polls and OUTs, the rest to put the
; byte together, store, check and count it.
receive_block:
        ld a,d                  ;  4
        or e                    ;  4
        ret z                   ; 11/5 no bytes: nothing to take
        di                      ;  4  no interrupt between a nibble and its echo
        call block_count        ; 17
        xor a                   ;  4  A 0 for the first IN
        TAKE_BYTES              ; 210 a byte
        ei                      ;  4
        ret                     ; 10

; Sends DE bytes from HL, XORing each into C: send_nibble's steps, twice,
; with the checksum and the count between the OUT of a nibble and the first
; look for its echo, which a real PC needs microseconds to give. D holds
; STROBE_0 for the strobe test, the turns of 256 bytes are counted in
; send_turns. 238 T-states a byte when the PC answers at once.
send_block:
        ld a,d                  ;  4
        or e                    ;  4
        ret z                   ; 11/5 no bytes: nothing to send
        di                      ;  4  no interrupt inside a nibble's exchange
        call block_count        ; 17  B the first turn's bytes, D the turns
        ld a,d                  ;  4
        ld (send_turns),a       ; 13  the turns, so that D is free for STROBE_0
        ld d,STROBE_0           ;  7  compared in a register: CP D is 4, CP n 7
sk_byte:
        ld a,(hl)               ;  7  the byte
        rrca                    ;  4
        rrca                    ;  4
        rrca                    ;  4
        rrca                    ;  4  its high nibble in bits 0-3
        and 0x0F                ;  7
        or d                    ;  4  with our strobe 0
        ld e,a                  ;  4  38 to here
sk_high_clear:
        in a,(PORT)             ; 11  the PC's strobe clear: it waits for the
        cp d                    ;  4  high nibble (below 0x10)
        jr nc,sk_high_clear     ; 12/7 22 a look
        ld a,e                  ;  4
        out (PORT),a            ; 11  the high nibble, strobe 0
        ld a,(hl)               ;  7  while the PC reads it and answers:
        xor c                   ;  4
        ld c,a                  ;  4  the byte into the running XOR
        and e                   ;  4  below 0x20 on the high address lines
sk_high_echo:
        in a,(PORT)             ; 11  the PC's strobe set over the same
        xor e                   ;  4  nibble is its echo
        jr nz,sk_high_echo      ; 12/7 22 a look
        out (PORT),a            ; 11  A is 0: our strobe 1, the nibble taken
        ld a,(hl)               ;  7
        and 0x0F                ;  7  the low nibble
        or d                    ;  4  with our strobe 0
        ld e,a                  ;  4
sk_low_clear:
        in a,(PORT)             ; 11  the PC's strobe clear again
        cp d                    ;  4
        jr nc,sk_low_clear      ; 12/7
        ld a,e                  ;  4
        out (PORT),a            ; 11  the low nibble, strobe 0
        inc hl                  ;  6  the next byte's address, while the PC answers
sk_low_echo:
        in a,(PORT)             ; 11  its echo
        xor e                   ;  4
        jr nz,sk_low_echo       ; 12/7
        out (PORT),a            ; 11  our strobe 1: the byte is over
        djnz sk_byte            ; 13/8 238 a byte in this turn
        ld a,(send_turns)       ; 13  a turn is over
        dec a                   ;  4
        ld (send_turns),a       ; 13
        jr nz,sk_byte           ; 12/7 B is 0 now: the next turn is 256 bytes
        ei                      ;  4
        ret                     ; 10

; ---- The waits at the start of a request: BREAK and a time-out ----

; About 3 s at 3.5 MHz for each unit of the high byte (a tick with its poll
; takes some 170 T-states).
PC_WAIT         equ 3

; Arms the time-out for a wait on the PC.
arm_wait:
        ld hl,0                 ; 10  65,536 ticks to count down from 0
        ld (wait_low),hl        ; 16
        ld a,PC_WAIT            ;  7  times PC_WAIT: some 9 to 10 s in all
        ld (wait_high),a        ; 13
        ret                     ; 10

; Called after each poll that did not find what a guarded wait expects:
; BREAK ends the request with report D, a PC silent for the whole time-out
; with report J. Keeps every register but A and F.
; 112 T-states a tick, about 170 with the caller's poll and its jumps.
wait_tick:
        push hl                 ; 11
        ld hl,(wait_low)        ; 16
        dec hl                  ;  6  one tick less
        ld (wait_low),hl        ; 16
        ld a,h                  ;  4
        or l                    ;  4
        jr nz,wt_keys           ; 12/7 not yet through 65,536 ticks
        ld hl,wait_high         ; 10
        dec (hl)                ; 11  one unit of about 3 s gone
        jp z,link_absent        ; 10  all gone: the PC does not answer
wt_keys:
        pop hl                  ; 10
        ld a,0x7F               ;  7  SPACE: the half row 0x7FFE, bit 0
        in a,(0xFE)             ; 11  (a key held reads 0)
        rra                     ;  4  bit 0 into carry
        ret c                   ; 11/5 SPACE up: no BREAK
        ld a,0xFE               ;  7  CAPS SHIFT: the half row 0xFEFE, bit 0
        in a,(0xFE)             ; 11
        rra                     ;  4
        ret c                   ; 11/5 CAPS SHIFT up: no BREAK
        jp link_break           ; 10  both held: BREAK

; Sends the request letter in A: the PC must take it within the time-out.
; The same steps as send_byte, with a tick of the time-out (and the BREAK
; test) after each look that finds nothing: a server that is not there, or
; still busy, is met here and nowhere later.
send_letter:
        push af                 ; the letter
        ld a,(out_of_step)
        and a
        call nz,recover         ; a link left half way: bring it back first
        call arm_wait           ; the time-out from now
        pop af
        ld e,a                  ; the letter kept for its low nibble
        rrca
        rrca
        rrca
        rrca                    ; the high nibble in bits 0-3
        call sl_nibble
        ld a,e                  ; then the low nibble, on into sl_nibble
sl_nibble:
        and 0x0F
        ld d,a                  ; the nibble alone: shown after the echo
        or STROBE_0
        ld b,a                  ; the nibble with our strobe 0, and its echo
sl_clear:
        in a,(PORT)             ; 11  the PC's strobe clear: it waits for
        bit 4,a                 ;  8  a nibble (ReceiveByte shows 8 while it
        jr z,sl_show            ; 12/7 waits for a letter)
        call wait_tick          ; 17  not yet: BREAK or the time-out
        jr sl_clear             ; 12
sl_show:
        ld a,b                  ;  4
        out (PORT),a            ; 11  the nibble, strobe 0
sl_echo:
        in a,(PORT)             ; 11  its echo: the PC's strobe set over
        cp b                    ;  4  the same nibble
        jr z,sl_taken           ; 12/7
        call wait_tick          ; 17
        jr sl_echo              ; 12
sl_taken:
        ld a,d                  ;  4  our strobe 1, the nibble kept on the
        out (PORT),a            ; 11  lines (the PC no longer looks at them)
        ret                     ; 10

; Receives the first byte of an answer into A: BREAK until its first nibble
; has come ends the request with report D, and the next request brings the
; link back in step first. There is no time-out: the PC may work a while.
; The polls are TAKE_NIBBLE's, with the BREAK test between them.
receive_first:
        call break_held         ; carry clear: CAPS SHIFT and SPACE held
        jp nc,link_break
        in a,(PORT)             ; as tn_clear: our strobe 1 while the PC's
        add a,0xF0              ; strobe is still set, then the echo of its
        out (PORT),a            ; first nibble once it is clear
        jr c,receive_first
rf_echo:
        call break_held
        jp nc,link_break
        in a,(PORT)             ; as tn_echo: the echo until the PC sets its
        add a,0xF0              ; strobe over it, then our strobe 1 with the
        out (PORT),a            ; nibble in A
        jr nc,rf_echo
        jp rb_high_taken        ; the rest is receive_byte's

; BREAK or a silent PC at a wait: our strobe back to 1, the report (the next
; call brings the link back in step).
link_break:
        ld e,REPORT_BREAK       ; D BREAK - CONT repeats
        jr link_abandon
link_absent:
        ld e,REPORT_DEVICE      ; J Invalid I/O device
link_abandon:
        xor a
        out (PORT),a            ; our strobe 1, our nibble 0: idle
        ld a,e
        jp report               ; out_of_step stays set for the next call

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

PROBE_LONG      equ 6731        ; 100 ms in turns of rc_probe's 52 T-states,
                                ; before a nibble has moved: the slowest poll
                                ; of a server that sleeps is far below
PROBE_SHORT     equ 673         ; 10 ms, once a nibble has moved: the server
                                ; then polls without sleeping for 50 ms
RC_FIRST        equ 1
RC_PROBED       equ 2
QUICK_EIGHTS    equ 4

recover:
        di                      ; the probes and the settling are counted in T-states
        xor a
        out (PORT),a            ; our strobe 1
        ld c,a                  ; no probe dropped yet
        ld e,a                  ; no quick eights
        ld d,RC_FIRST           ; nothing exchanged yet
rc_next:
        call arm_wait           ; each nibble that moves starts the time-out anew
rc_settle:                      ; the PC's strobe clear and its lines still for
        in a,(PORT)             ; 11  two reads 34 T-states (10 us) apart: after a
        bit 4,a                 ;  8  byte the PC shows its low nibble once more on
        jr nz,rc_unsettled      ;  7  its way to what it does next
        ld b,a                  ;  4  the first read's nibble P
        nop                     ;  4  (the gap: 8 + 7 + 4 + 4 + 11)
        in a,(PORT)             ; 11  the second read
        cp b                    ;  4
        jr z,rc_settled         ; 12/7 the same twice: P is what the PC shows
rc_unsettled:
        call wait_tick          ; BREAK or the time-out while the PC moves
        jr rc_settle
rc_settled:
        cp 8                    ; 8: the PC waits to take a nibble (a letter,
        jr nz,rc_nibble         ; or any byte), or it sends the nibble 8
        ld a,e                  ; an 8 soon after a nibble the PC sent: take it
        and a
        jr z,rc_probe_15
        dec e                   ; one quick eight fewer
        jr rc_take
rc_probe_15:
        ld hl,PROBE_SHORT       ; how long to show the probe
        bit 0,d                 ; RC_FIRST: the server may sleep between polls
        jr z,rc_probe_shown
        ld hl,PROBE_LONG
rc_probe_shown:
        ld a,0x0F               ; the probe: 15 as a high nibble is dropped
        call rc_probe           ; only by a server that waits for a letter
        jr z,rc_sends           ; not taken: the PC is sending the nibble 8
rc_wait_clear:                  ; taken: what does the PC show after it?
        in a,(PORT)
        bit 4,a                 ; its strobe clear again
        jr z,rc_shown
        call wait_tick
        jr rc_wait_clear
rc_shown:
        ld d,RC_PROBED          ; a probe was taken
        ld e,0
        cp 8
        jr nz,rc_kept
        inc c                   ; dropped: the server showed 8 again
        ld a,c
        cp 2
        jr c,rc_next            ; one: one more to be sure
        xor a                   ; two in a row: the server waits for a letter
        ld (out_of_step),a
        ei
        ret
rc_kept:
        ld c,0                  ; kept (shown back as 15): the count starts again
        jr rc_next

rc_nibble:                      ; P is not 8: the PC sends it, or it took it as
        bit 0,d                 ; a high nibble and waits for the low one
        jr z,rc_later
        cp 1                    ; the first nibble tells which: show 1 (9 when
        ld a,1                  ; P is 1) for the long time, as nothing has
        jr nz,rc_first          ; moved yet: a server left in the middle of a
        ld a,9                  ; byte sleeps between its polls too
rc_first:
        ld hl,PROBE_LONG
        call rc_probe
        jr z,rc_sends           ; not taken: the PC sends P
        ld d,0                  ; taken as the low nibble
        ld c,d                  ; and nothing counted yet
        ld e,d
        jr rc_next
rc_later:
        ld e,0                  ; after a taken probe no 8 goes without one
        bit 1,d                 ; RC_PROBED
        jr nz,rc_take
rc_sends:
        ld e,QUICK_EIGHTS       ; the PC sends: its next few 8s are data too
rc_take:                        ; take the PC's nibble: while its strobe is
        in a,(PORT)             ; clear, show what it shows with strobe 0
        bit 4,a
        jr nz,rc_taken          ; its strobe set: the nibble is taken
        or STROBE_0
        out (PORT),a            ; the echo
        call wait_tick
        jr rc_take
rc_taken:
        and 0x0F
        out (PORT),a            ; our strobe 1
        ld c,0                  ; a nibble moved: probes are counted anew
        ld d,c
        jp rc_next

; Shows the nibble in A with strobe 0 for up to HL turns; NZ when the PC set
; its strobe (it took the nibble), and then our strobe 1 is shown.
rc_probe:
        ld b,a                  ;  4  the nibble, for strobe 1 after it
        or STROBE_0             ;  7
        out (PORT),a            ; 11  shown with strobe 0
rp_wait:
        in a,(PORT)             ; 11
        bit 4,a                 ;  8  the PC's strobe set: taken
        jr nz,rp_taken          ;  7
        dec hl                  ;  6
        ld a,h                  ;  4
        or l                    ;  4
        jr nz,rp_wait           ; 12  52 a turn
        ret                     ; 10  Z: the time is out, not taken
rp_taken:
        ld a,b                  ;  4
        out (PORT),a            ; 11  our strobe 1, the nibble kept
        ret                     ; 10  NZ from BIT 4
