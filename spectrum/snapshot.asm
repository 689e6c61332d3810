; L of a snapshot. The server sends it as five blocks: a BASIC loader
; (LOAD "" SCREEN$ : RANDOMIZE USR 16384), the screen's header, the screen
; with the restart stub in its first bytes, and 42240 bytes for 0x5B00 to
; 0xFFFF, which the stub asks the ROM's LD-BYTES to load. Here the client
; takes the first four itself, points the stub's CALL at snap_loader and
; jumps to the stub; snap_loader takes the last block over the cable.
;
; The last block overwrites the client and all RAM above the screen, so it
; is taken by two loops that lie where it does not reach. top_loop, copied to
; the top of RAM, takes it up to its own first byte at full speed; then a
; loop of 40 bytes in the screen takes the rest and the checksum: in the
; stub's first 17 bytes, which have run by then, and the 23 bytes from the
; stub's end to the top of its stack at 0x4060, of which the ROM's loader
; would have taken only the last few for its stack (so 17 more bytes of the
; snapshot's top pixel line, in the third character row, are lost). Every
; byte and the flag are XORed on the way; a block whose flag is not 0xFF, or
; whose bytes do not XOR to 0 with the checksum, stops the Spectrum with a
; red border (HALT with interrupts off) instead of running what came. Else
; the loop returns into the stub just after its CALL.

STUB            equ 0x4000
STUB_CALL       equ STUB + 14           ; CALL 0x0556, the ROM's LD-BYTES
STUB_RESUME     equ STUB + 17           ; the stub after that call
STUB_STACK      equ 0x4060
TAIL_GAP        equ 0x4049              ; just past the longer stub (73 bytes)
REST_START      equ 0x5B00
REST_LENGTH     equ 42240
STOP_BORDER     equ 2                   ; red: the last block was not right
CHECK_BYTE      equ 0xFF00              ; where the tail puts the checksum, the
                                        ; byte that was there kept in D

; The loader's header as the server makes it (type, name, lengths, LINE 0).
snapshot_header:
        db 0
        db "loader    "
        dw 23, 0, 23
; Its one line, as the server makes it.
snapshot_line:
        db 0x00, 0x01, 0x13, 0x00       ; line 1, 19 bytes
        db 0xEF, 0x22, 0x22, 0xAA       ; LOAD "" SCREEN$
        db 0x3A, 0xF9, 0xC0             ; : RANDOMIZE USR
        db "16384", 0x0E, 0x00, 0x00, 0x00, 0x40, 0x00, 0x0D

; The snapshot's loader header has come: its line next. When the line is
; another program's, the search goes on with it as with any program header.
load_snapshot:
        ld a,FLAG_DATA
        ld hl,line_buffer
        ld de,23
        call load_block
        jp nc,tape_error        ; a snapshot the server cannot load ends here
        ld hl,line_buffer
        ld de,snapshot_line
        ld b,23
        call same_bytes
        jr z,ls_screen
        ld a,1                  ; another program: found as any header is,
        ld (from_line_buffer),a ; and if wanted, taken from line_buffer
        jp fh_show
ls_screen:
        ld a,FLAG_HEADER
        ld hl,found_header
        ld de,17
        call load_block
        jp nc,tape_error
        ld a,FLAG_DATA
        ld hl,STUB
        ld de,6912
        call load_block
        jp nc,tape_error
        ld hl,(STUB_CALL + 1)
        ld de,0x0556
        and a
        sbc hl,de
        jp nz,tape_error
        ld hl,snap_loader
        ld (STUB_CALL + 1),hl
        di
        jp STUB

; Called by the stub in place of LD-BYTES, with interrupts off and its
; stack at 0x405E; asks for the last block and takes it.
snap_loader:
        ld a,'L'                ; the letter between blocks: taken as data
        call send_byte
        call receive_byte       ; the flag
        cp FLAG_DATA
        jr nz,snap_stop
        ld bc,REST_LENGTH
        call send_count
        ld hl,tail_head         ; no call from here on: the stack lies in the tail
        ld de,STUB
        ld bc,tail_head_end - tail_head
        ldir
        ld hl,tail_gap
        ld de,TAIL_GAP
        ld bc,tail_gap_end - tail_gap
        ldir
        ld hl,top_loop
        ld de,TOP_LOOP
        ld bc,top_loop_end - top_loop
        ldir
        ld sp,STUB_STACK        ; where the stub's pushes are to go
        ld hl,REST_START
        ld b,TOP_COUNT MOD 256  ; as block_count gives it
        ld d,1 + (TOP_COUNT - 1) / 256
        ld c,FLAG_DATA          ; the checksum so far: the flag
        xor a
        jp TOP_LOOP

snap_stop:
        ld a,STOP_BORDER
        out (0xFE),a
        halt                    ; interrupts are off: for good

; Runs at TOP_LOOP: the block up to that address, then on to the tail in
; the screen with HL one below its first byte, B its count and D the byte
; at CHECK_BYTE. Only relative jumps: it runs where it is copied.
top_loop:
        TAKE_BYTES
        ld a,(CHECK_BYTE)
        ld d,a
        ld b,TAIL_COUNT
        dec hl
        jp STUB
top_loop_end:

TOP_LOOP        equ 0x10000 - (top_loop_end - top_loop)
TOP_COUNT       equ TOP_LOOP - REST_START
TAIL_COUNT      equ 0x10000 - TOP_LOOP + 1      ; top_loop's bytes and the checksum

        IF TOP_LOOP <= CHECK_BYTE
        .ERROR top_loop must lie in the last page, above CHECK_BYTE
        ENDIF

; The tail in the stub's first bytes and after the stub, each byte for the
; address it runs at: the nibbles as TAKE_NIBBLE takes them, put together in
; (HL) by RLD; INC L runs from 0xFFFF on to CHECK_BYTE for the checksum.
tail_head:                              ; at 0x4000
        db 0x2C                         ; INC L          the next byte
        db 0x1E, 0x02                   ; LD E,2         two nibbles
        db 0xDB, PORT                   ; IN A,(0x7F)    0x4003
        db 0xC6, 0xF0                   ; ADD A,0xF0     carry: the PC's strobe set
        db 0xD3, PORT                   ; OUT (0x7F),A
        db 0x38, 0xF8                   ; JR C,0x4003    not yet clear
        db 0xDB, PORT                   ; IN A,(0x7F)    0x400B
        db 0xC6, 0xF0                   ; ADD A,0xF0
        db 0x18, 0x38                   ; JR 0x4049      on past the stub
tail_head_end:
tail_gap:                               ; at 0x4049
        db 0xD3, PORT                   ; OUT (0x7F),A   the echo, or our strobe 1
        db 0x30, 0xBE                   ; JR NC,0x400B   not yet set: echo again
        db 0xED, 0x6F                   ; RLD            the nibble into (HL)
        db 0x1D                         ; DEC E
        db 0x20, 0xB1                   ; JR NZ,0x4003   the low nibble
        db 0x7E                         ; LD A,(HL)
        db 0xA9                         ; XOR C
        db 0x4F                         ; LD C,A         Z: all XOR to 0
        db 0x10, 0xA9                   ; DJNZ 0x4000
        db 0x72                         ; LD (HL),D      CHECK_BYTE's own byte back
        db 0xCA                         ; JP Z,0x4011    the stub goes on
        dw STUB_RESUME
        db 0x3E, STOP_BORDER            ; LD A,2
        db 0xD3, 0xFE                   ; OUT (0xFE),A   the border red
        db 0x76                         ; HALT           for good
tail_gap_end:

        IF TAIL_GAP + tail_gap_end - tail_gap > STUB_STACK
        .ERROR the tail must end below the stub's stack
        ENDIF
        IF STUB + tail_head_end - tail_head > STUB_RESUME
        .ERROR the tail's head must end before the stub goes on
        ENDIF
