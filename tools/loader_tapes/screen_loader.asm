; SPDX-License-Identifier: GPL-3.0-or-later
; The loader of loading_screen.tzx: a loading screen of 6912 bytes, then the
; program, as two turbo blocks (TZX block $11) nearly three times as fast as
; the ROM's, read with the loaders' own edge routine. The tape maker takes
; the timings from here.

PILOT_PULSE     equ 1200
PILOT_PULSES    equ 1500
SYNC1_PULSE     equ 380
SYNC2_PULSE     equ 430
ZERO_PULSE      equ 400
ONE_PULSE       equ 800
BORDER          equ 2           ; red, and cyan

OWN_EDGE        equ 1
        include "block_loader.asm"
