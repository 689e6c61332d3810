; SPDX-License-Identifier: GPL-3.0-or-later
; The loaders' own edge routine: no delay before it looks, and a loop of
; 56 T-states a turn, so that it can tell pulses apart at a few hundred
; T-states.
;
; in:  B the count to go on from; C the EAR level last seen (bit 5) and the
;      border colour (bits 0-2)
; out: carry set at an edge, B counted on by one a turn, C's level and
;      colour flipped and the border shown in the new colour; carry clear
;      when B passes 255 first

EDGE_DELAY      equ 0
EDGE_TURN       equ 56

edge:   ld a,$7f                ; 7
        in a,($fe)              ; 11  the EAR bit is bit 6
        rra                     ; 4   ... now bit 5, as C keeps it
        xor c                   ; 4
        and $20                 ; 7   carry clear
        jr nz,edge_seen         ; 7
        inc b                   ; 4
        jr nz,edge              ; 12
        ret                     ; carry clear: no edge
edge_seen:
        ld a,c
        xor $27                 ; the level and the colour's complement
        ld c,a
        and 7
        out ($fe),a
        scf
        ret
