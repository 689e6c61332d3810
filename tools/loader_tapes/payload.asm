; SPDX-License-Identifier: GPL-3.0-or-later
; The self-checking program that runs on for ever (payload_body.asm).
WAIT_FOR_KEY    equ 0
        include "payload_body.asm"
