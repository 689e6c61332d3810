; SPDX-License-Identifier: GPL-3.0-or-later
; The loader of tone_pulses_data.tzx, whose block is made of three: a pure
; tone (TZX block $12) for the pilot, a pulse sequence ($13) of the two sync
; pulses and the bytes as pure data ($14). Read with the loaders' own edge
; routine; the tape maker takes the timings from here.

PILOT_PULSE     equ 1600
PILOT_PULSES    equ 1000
SYNC1_PULSE     equ 500
SYNC2_PULSE     equ 560
ZERO_PULSE      equ 600
ONE_PULSE       equ 1200
BORDER          equ 3           ; magenta, and green

OWN_EDGE        equ 1
        include "block_loader.asm"
