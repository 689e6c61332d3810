; SPDX-License-Identifier: GPL-3.0-or-later
; The loader of turbo.tzx and key_wait.tzx: turbo data blocks (TZX block
; $11) about twice as fast as the ROM's, read with the loaders' own edge
; routine. The tape maker takes the blocks' timings from here.

PILOT_PULSE     equ 1400
PILOT_PULSES    equ 1200        ; pulses of each block's pilot tone
SYNC1_PULSE     equ 420
SYNC2_PULSE     equ 480
ZERO_PULSE      equ 520
ONE_PULSE       equ 1040
BORDER          equ 1           ; blue, and yellow

OWN_EDGE        equ 1
        include "block_loader.asm"
