; SPDX-License-Identifier: GPL-3.0-or-later
; The self-checking program that then waits for a key (payload.asm).
WAIT_FOR_KEY    equ 1
        include "payload_body.asm"
