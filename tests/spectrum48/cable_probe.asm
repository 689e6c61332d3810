; SPDX-License-Identifier: GPL-3.0-or-later
; A small Spectrum program for the emulated 48K's test against the real
; server: it asks for the catalogue (D with the mask *.TAP), stores the
; listing at $A000 up to its end bytes $0D $80, then sends X to end the
; server and halts. Each nibble follows the link's handshake through the
; interface at port $7F (IN: PC nibble in bits 0-3, PC strobe in bit 4;
; OUT: nibble in bits 0-3, bit 4 set for Spectrum strobe 0).

        org $8000

start:  di
        ld hl,request
        ld b,request_end-request
send_request:
        ld a,(hl)
        call send_byte
        inc hl
        djnz send_request
        ld hl,$a000
        ld c,0                  ; the byte before, to find $0D $80
take_listing:
        call take_byte
        ld (hl),a
        inc hl
        cp $80
        jr nz,keep
        ld a,c
        cp $0d
        jr z,listed
        ld a,$80
keep:   ld c,a
        jr take_listing
listed: ld ($9ffe),hl           ; where the listing ends
        ld a,'X'
        call send_byte
        halt

request:
        defb 'D', 5, 0, "*.TAP"
request_end:

; Sends A, high nibble first. Uses A, D, E.
send_byte:
        push af
        rrca
        rrca
        rrca
        rrca
        call send_nibble
        pop af
send_nibble:
        and $0f
        ld e,a
wait_pc_clear:
        in a,($7f)
        bit 4,a
        jr nz,wait_pc_clear
        ld a,e
        or $10                  ; the nibble, strobe 0
        out ($7f),a
        ld d,a
wait_echo:
        in a,($7f)
        and $1f
        cp d                    ; the PC echoes it with its strobe set
        jr nz,wait_echo
        ld a,e                  ; strobe 1
        out ($7f),a
        ret

; Takes a byte into A, high nibble first. Uses A, D, E.
take_byte:
        call take_nibble
        rlca
        rlca
        rlca
        rlca
        ld d,a
        call take_nibble
        or d
        ret

take_nibble:
        in a,($7f)
        bit 4,a
        jr nz,take_nibble       ; wait for the PC strobe clear
echo:   and $0f
        or $10                  ; echo the PC's nibble, strobe 0
        out ($7f),a
        in a,($7f)
        bit 4,a
        jr z,echo               ; until the PC sets its strobe
        and $0f
        ld e,a
        out ($7f),a             ; the nibble taken, strobe 1
        ld a,e
        ret
