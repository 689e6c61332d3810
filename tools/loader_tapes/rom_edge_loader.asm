; SPDX-License-Identifier: GPL-3.0-or-later
; The loader of rom_edge.tzx: its own loop round the ROM's edge routine
; LD-EDGE-1 ($05E7), as many a game's loader was written, reading a turbo
; block (TZX block $11) faster than the ROM's. The ROM routine keeps B and C
; as block_loader.asm wants them; it waits 358 T-states before it first
; samples (LD A,$16, then 22 turns of DEC A and JR NZ, then AND A) and takes
; 59 a turn. The tape maker takes the timings from here.

PILOT_PULSE     equ 1800
PILOT_PULSES    equ 1200
SYNC1_PULSE     equ 600
SYNC2_PULSE     equ 650
ZERO_PULSE      equ 650
ONE_PULSE       equ 1300
BORDER          equ 6           ; yellow, and blue

OWN_EDGE        equ 0
EDGE_DELAY      equ 358
EDGE_TURN       equ 59
edge            equ $05e7       ; LD-EDGE-1

        include "block_loader.asm"
