; SPDX-License-Identifier: GPL-3.0-or-later
; The 48K ROM's entry points and system variables that the client uses. The
; entry points are the documented ones that every 48K ROM keeps (the free
; OpenSE BASIC among them): nothing here depends on a routine's inside.

ROM_ERROR       equ 0x0053      ; ERROR-2: pops the address of a report code
ROM_CHAN_OPEN   equ 0x1601      ; CHAN-OPEN: A = stream
ROM_MAKE_ROOM   equ 0x1655      ; MAKE-ROOM: BC new bytes at HL, the byte there moving
                                ; up with every pointer above HL; HL back one below
ROM_RECLAIM_2   equ 0x19E8      ; RECLAIM-2: BC bytes from HL on
ROM_TEST_ROOM   equ 0x1F05      ; TEST-ROOM: report 4 unless BC bytes fit

ERR_NR          equ 23610       ; report code less one
ERR_SP          equ 23613       ; where the error handler's address lies
NEWPPC          equ 23618       ; line to jump to
NSPPC           equ 23620       ; statement to jump to; bit 7 set = no jump
VARS            equ 23627
PROG            equ 23635
E_LINE          equ 23641
CH_ADD          equ 23645       ; the BASIC interpreter's character pointer
SCR_CT          equ 23692       ; scrolls left before "scroll?"

; Report codes for RST 8 (the report's number or letter less one).
REPORT_OK           equ 0xFF    ; 0 OK
REPORT_VARIABLE     equ 0x01    ; 2 Variable not found
REPORT_MEMORY       equ 0x03    ; 4 Out of memory
REPORT_END_OF_FILE  equ 0x07    ; 8 End of file
REPORT_RANGE        equ 0x0A    ; B Integer out of range
REPORT_NONSENSE     equ 0x0B    ; C Nonsense in BASIC
REPORT_BREAK        equ 0x0C    ; D BREAK - CONT repeats
REPORT_FILE_NAME    equ 0x0E    ; F Invalid file name
REPORT_DEVICE       equ 0x12    ; J Invalid I/O device
REPORT_TAPE         equ 0x1A    ; R Tape loading error

; Keywords as BASIC stores them, for commands typed with the keyword keys.
TOKEN_SCREEN    equ 0xAA
TOKEN_CODE      equ 0xAF
TOKEN_LINE      equ 0xCA
TOKEN_CAT       equ 0xCF
TOKEN_ERASE     equ 0xD2
TOKEN_OPEN      equ 0xD3
TOKEN_DATA      equ 0xE4
TOKEN_REM       equ 0xEA
TOKEN_LOAD      equ 0xEF
TOKEN_SAVE      equ 0xF8
NUMBER_MARK     equ 0x0E        ; a number's hidden five-byte form follows
