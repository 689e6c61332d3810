; SPDX-License-Identifier: GPL-3.0-or-later
; The body of the loaders on the sample tapes: it reads blocks that carry
; their own place in memory, at timings of the tape's choosing, through an
; edge routine of the includer's. Each block, after its pilot tone and two
; sync pulses, holds (all bytes eight bits, high bit first):
;
;   +------+---------+---------+---------+----------+----------+
;   | flag | address | length  |  entry  | the data | checksum |
;   | $5A  | lo  hi  | lo  hi  | lo  hi  | length   | XOR of   |
;   |      |         |         | 0: more |  bytes   | all the  |
;   |      |         |         | follow  |          | others   |
;   +------+---------+---------+---------+----------+----------+
;
; After the block whose entry is not 0 the loader jumps there. A block that
; breaks off, has another flag or fails its checksum ends the load with the
; ROM's "R Tape loading error".
;
; A bit is a whole cycle: two pulses of ZERO_PULSE T-states for 0, two of
; ONE_PULSE for 1. The includer gives, before including this file:
;
;   OWN_EDGE     1 to read the edges with own_edge.asm; 0 to name another
;                routine edge, with its EDGE_DELAY and EDGE_TURN
;   edge         the routine that waits for the next edge of the EAR bit:
;                B counts its turns and C keeps the level in bit 5 and the
;                border colour in bits 0-2; carry set at an edge, with C
;                flipped (both its level and its colour), carry clear when
;                B has run past 255 first
;   EDGE_DELAY   T-states of each call before it first looks at the EAR bit
;   EDGE_TURN    T-states of each turn of its loop
;   PILOT_PULSE, SYNC1_PULSE, ZERO_PULSE, ONE_PULSE
;                the tape's pulse lengths in T-states
;   BORDER       the border colour the loader starts with; edges switch it
;                to its complement and back

        org $8000

FLAG            equ $5A
PILOT_NEEDED    equ 256         ; pilot pulses in a row before a sync is looked for

; Each pulse and bit is measured from a count that runs out (B past 255)
; half as long again after the longest pulse expected. The time spent
; between one edge and the next call, which no turn counts, is about 80
; T-states after a pulse and 200 after a bit; the thresholds lie half way
; between the counts that the two lengths give.
PILOT_START     equ 256 - (3 * PILOT_PULSE / 2 - EDGE_DELAY) / EDGE_TURN
PILOT_MIN       equ PILOT_START + ((PILOT_PULSE + SYNC1_PULSE) / 2 - EDGE_DELAY - 80) / EDGE_TURN
BIT_START       equ 256 - (3 * ONE_PULSE - 2 * EDGE_DELAY) / EDGE_TURN
BIT_MIN         equ BIT_START + (ZERO_PULSE + ONE_PULSE - 2 * EDGE_DELAY - 200) / EDGE_TURN

loader: di
        ld a,BORDER
        out ($fe),a
        ld a,$7f                ; C: the EAR level now, in bit 5, and the border
        in a,($fe)
        rra
        and $20
        or BORDER
        ld c,a

next_block:
        call find_pilot
        call read_byte          ; the flag
        jr nc,tape_error
        ld h,l                  ; H: the XOR of the bytes read so far
        ld a,l
        cp FLAG
        jr nz,tape_error
        ld ix,header            ; address, length and entry
        ld de,6
        call read_bytes
        jr nc,tape_error
        ld ix,(header)
        ld de,(header+2)
        call read_bytes
        jr nc,tape_error
        call read_byte          ; the checksum
        jr nc,tape_error
        ld a,h
        xor l
        jr nz,tape_error
        ld hl,(header+4)
        ld a,h
        or l
        jr z,next_block         ; entry 0: another block follows
        jp (hl)

tape_error:
        ei
        rst $08                 ; the ROM's error restart
        defb $1a                ; report R, "Tape loading error"

; Waits for PILOT_NEEDED pilot pulses in a row, then for the short first
; sync pulse; returns at the end of the second, where the data begin.
find_pilot:
        ld h,0                  ; H: pilot pulses in a row, PILOT_NEEDED mod 256
pilot_pulse:
        ld b,PILOT_START
        call edge
        jr nc,find_pilot        ; no edge: silence, or a pulse far too long
        ld a,b
        cp PILOT_MIN
        jr c,find_pilot         ; too short for the pilot
        inc h
        jr nz,pilot_pulse
sync_pulse:
        ld b,PILOT_START
        call edge
        jr nc,find_pilot
        ld a,b
        cp PILOT_MIN
        jr nc,sync_pulse        ; still the pilot
        ld b,PILOT_START        ; the second sync pulse
        call edge
        jr nc,find_pilot
        ret

; Reads DE bytes to IX on, keeping their XOR in H; carry clear when the
; tape breaks off.
read_bytes:
        call read_byte
        ret nc
        ld (ix+0),l
        ld a,h
        xor l
        ld h,a
        inc ix
        dec de
        ld a,d
        or e
        jr nz,read_bytes
        scf
        ret

; Reads one byte into L, high bit first; carry clear when an edge does not
; come in time.
read_byte:
        ld l,1                  ; a marker that leaves L into carry with the eighth bit
read_bit:
        ld b,BIT_START
        call edge               ; the bit's first pulse
        ret nc
        call edge               ; and its second, counted on in B
        ret nc
        ld a,BIT_MIN - 1
        cp b                    ; carry: B reached BIT_MIN, a 1
        rl l
        jr nc,read_bit
        ret                     ; carry set

  if OWN_EDGE
        include "own_edge.asm"
  endif

; The address, length and entry of the block being read, past the code, so
; that the loader in memory stays as the tape carried it.
header  equ $
