; SPDX-License-Identifier: GPL-3.0-or-later
; A loader of its own for the simulated load's tests: reads a turbo block
; of pilot, two sync pulses and two-pulse bits by timing edges on the EAR
; bit, into memory from 0xBFFF, then sums what it read and returns to BASIC.
;
; The tests patch the head of the code before it goes on the tape: the
; pulse-length limits in edge-loop turns, the data's length, and the routine
; that waits for an edge (its own, or the ROM's LD-EDGE-1 at 0x05E7; both
; take B as a counter of turns and C bit 5 as the last level, and return
; carry set on an edge, clear when B ran out).

        org 0x8000
        jp start
pilot_min:  db 25               ; 0x8003 turns of a pilot pulse, at least
pilot_max:  db 50               ; 0x8004 and below
sync_max:   db 20               ; 0x8005 a sync pulse is shorter
bit_split:  db 44               ; 0x8006 a bit's two pulses: 1 from here on
length:     dw 258              ; 0x8007 bytes to read: flag, data, checksum
edge_at:    dw edge             ; 0x8009 the edge routine

result  equ 0xBF00              ; 0x55 loaded, 0xEE failed; then the sum (16 bits)
dest    equ 0xBFFF              ; the flag here, the data from 0xC000

start:  di
        ld hl, (edge_at)
        ld (edge_call + 1), hl
        ld a, 0x7F
        in a, (0xFE)
        rra
        and 0x20
        or 0x02                 ; a red border while the ROM's routine flips it
        ld c, a

pilot:  xor a                   ; pilot pulses in a row
        ld (count), a
pulse:  ld b, 0
        call wait_edge
        jr nc, pilot
        ld a, b
        ld hl, pilot_min
        cp (hl)
        jr c, short
        inc hl
        cp (hl)
        jr nc, pilot
        ld a, (count)
        inc a
        jr z, pulse             ; enough: the count stays at 255
        ld (count), a
        jr pulse
short:  ld a, (count)           ; a short pulse after enough pilot is sync 1
        cp 128
        jr c, pilot
        ld a, b
        ld hl, sync_max
        cp (hl)
        jr nc, pilot
        ld b, 0                 ; sync 2
        call wait_edge
        jr nc, failed

        ld ix, dest
        ld de, (length)
next_byte:
        ld l, 1
next_bit:
        ld b, 0
        call wait_edge
        jr nc, failed
        call wait_edge
        jr nc, failed
        ld a, (bit_split)
        dec a
        cp b                    ; carry when B > split - 1: a 1
        rl l
        jr nc, next_bit
        ld (ix+0), l
        inc ix
        dec de
        ld a, d
        or e
        jr nz, next_byte

        ld hl, 0                ; the sum of the bytes read
        ld ix, dest
        ld de, (length)
sum:    ld a, (ix+0)
        add a, l
        ld l, a
        jr nc, sum_1
        inc h
sum_1:  inc ix
        dec de
        ld a, d
        or e
        jr nz, sum
        ld (result + 1), hl
        ld a, 0x55
        jr done
failed: ld a, 0xEE
done:   ld (result), a
        ei
        ret

wait_edge:
edge_call:
        call edge
        ret

; Waits for the level to change from the one in C bit 5: 54 T a turn.
edge:   and a
edge_1: inc b
        ret z
        ld a, 0x7F
        in a, (0xFE)
        rra
        xor c
        and 0x20
        jr z, edge_1
        ld a, c
        cpl
        ld c, a
        scf
        ret

count:  db 0
