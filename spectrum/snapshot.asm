; SPDX-License-Identifier: GPL-3.0-or-later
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
        ld a,FLAG_DATA          ; block 2, the loader's one line: 23 bytes
        ld hl,line_buffer       ; into the client's own buffer, not into
        ld de,23                ; BASIC's program area
        call load_block
        jp nc,tape_error        ; a snapshot the server cannot load ends here
        ld hl,line_buffer       ; the server's loader, byte for byte?
        ld de,snapshot_line
        ld b,23
        call same_bytes
        jr z,ls_screen
        ld a,1                  ; another program: found as any header is,
        ld (from_line_buffer),a ; and if wanted, taken from line_buffer
        jp fh_show
ls_screen:
        ld a,FLAG_HEADER        ; block 3, the screen's header (SCREEN$ at
        ld hl,found_header      ; 16384, 6912 bytes): taken, not shown, so
        ld de,17                ; that the screen arrives clean
        call load_block
        jp nc,tape_error
        ld a,FLAG_DATA          ; block 4, the screen, with the stub in its
        ld hl,STUB              ; first bytes: straight to 0x4000, where the
        ld de,6912              ; loader's LOAD "" SCREEN$ would put it
        call load_block
        jp nc,tape_error
        ld hl,(STUB_CALL + 1)   ; the stub's CALL must be to LD-BYTES: a
        ld de,0x0556            ; screen without a stub is no snapshot, and
        and a                   ; jumping into it would run a picture
        sbc hl,de
        jp nz,tape_error
        ld hl,snap_loader       ; the stub's one call into the ROM goes to
        ld (STUB_CALL + 1),hl   ; the cable instead: the last block comes
        di                      ; over the link, not from a cassette
        jp STUB                 ; as the loader's RANDOMIZE USR 16384 would

; Called by the stub in place of LD-BYTES, with interrupts off and its
; stack at 0x405E; asks for the last block and takes it.
snap_loader:
        ld a,'L'                ; the letter between blocks: taken as data
        call send_byte          ; by the server's delivery, which waits for it
        call receive_byte       ; the flag
        cp FLAG_DATA            ; block 5 is data: any other flag means the
        jr nz,snap_stop         ; server sent something else; stop, run nothing
        ld bc,REST_LENGTH       ; ask for the whole block, 0x5B00 to 0xFFFF;
        call send_count         ; the server sends it and the checksum after
        ld hl,tail_head         ; no call from here on: the stack lies in the tail
        ld de,STUB              ; the tail's head over the stub's first 17
        ld bc,tail_head_end - tail_head ; bytes, which have run: the stub
        ldir                    ; goes on at STUB_RESUME, past them
        ld hl,tail_gap          ; the tail's body just past the stub, in the
        ld de,TAIL_GAP          ; bytes the ROM's loader would have used
        ld bc,tail_gap_end - tail_gap ; for its stack
        ldir
        ld hl,top_loop          ; the fast loop at the top of RAM: the last
        ld de,TOP_LOOP          ; bytes the block reaches, so it is taken
        ld bc,top_loop_end - top_loop ; over only at the very end, by the tail
        ldir
        ld sp,STUB_STACK        ; where the stub's pushes are to go
        ld hl,REST_START        ; the block's first byte goes to 0x5B00
        ld b,TOP_COUNT MOD 256  ; as block_count gives it
        ld d,1 + (TOP_COUNT - 1) / 256 ; the bytes below top_loop, in turns
        ld c,FLAG_DATA          ; the checksum so far: the flag
        xor a                   ; A 0 for the first IN, as TAKE_BYTES wants
        jp TOP_LOOP             ; the client below is overwritten from here on

snap_stop:
        ld a,STOP_BORDER        ; a red border says the snapshot did not come
        out (0xFE),a
        halt                    ; interrupts are off: for good

; Runs at TOP_LOOP: the block up to that address, then on to the tail in
; the screen with HL one below its first byte, B its count and D the byte
; at CHECK_BYTE. Only relative jumps: it runs where it is copied.
top_loop:
        TAKE_BYTES              ; 210 T a byte: 0x5B00 up to TOP_LOOP - 1
        ld a,(CHECK_BYTE)       ; the byte at 0xFF00 was just loaded: kept in
        ld d,a                  ; D while the tail lets the checksum land there
        ld b,TAIL_COUNT         ; the tail's bytes: this loop's own and the
        dec hl                  ; checksum; the tail's INC L comes first
        jp STUB                 ; on into the tail in the screen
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
; A byte takes 270 T-states here when the PC answers at once (the jump over
; the stub and RLD cost more than TAKE_BYTES's 210), and the ULA delays the
; fetches from the screen while it draws: the handshake waits for either,
; and it is the last TAIL_COUNT bytes only.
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
