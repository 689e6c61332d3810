; SPDX-License-Identifier: GPL-3.0-or-later
; The program the sample tapes bring in, which checks itself: once a frame it
; sums its own bytes, keeps the sum at `result` and compares it with the
; check word after them (the tape maker writes there the 16-bit sum of every
; byte before it). Intact, it shows a green border and passes `verified`;
; otherwise it turns the border red and stays in `failed`. It touches no
; register but AF, BC, DE and HL, so that the loader's IX and the ROM's IY
; and alternate set stay as the load left them.
;
; With WAIT_FOR_KEY 1 (key_payload.asm) it also reads the keyboard after each
; check and goes on to `finished` once a key is down.

        org $9000

start:  xor a                   ; black border while the first check runs
        out ($fe),a
        ei
frame:  halt
        ld hl,0
        ld de,start
        ld bc,check_word - start
sum:    ld a,(de)
        add a,l
        ld l,a
        jr nc,sum_next
        inc h
sum_next:
        inc de
        dec bc
        ld a,b
        or c
        jr nz,sum
        ld (result),hl
        ld de,(check_word)
        and a
        sbc hl,de
        jr nz,failed
        ld a,4                  ; green: intact
        out ($fe),a
verified:
  if WAIT_FOR_KEY
        xor a                   ; every half-row of the keyboard at once
        in a,($fe)
        cpl
        and $1f                 ; a key down gives a 1 here
        jr z,frame
finished:
        jr finished
  else
        jr frame
  endif

failed: ld a,2                  ; red: a byte is wrong
        out ($fe),a
        jr failed

; Something to carry: a line of text and every byte value once.
message:
        defm "nibblewire: this program came in through a loader of its own."
value   defl 0
        rept 256
        defb value
value   defl value + 1
        endm

check_word:
        defw 0                  ; the sum of every byte from start to here
payload_end:

result  equ payload_end         ; the sum found by the last check, not loaded
