; L of a snapshot. The server sends it as five blocks: a BASIC loader
; (LOAD "" SCREEN$ : RANDOMIZE USR 16384), the screen's header, the screen
; with the restart stub in its first bytes, and 42240 bytes for 0x5B00 to
; 0xFFFF, which the stub asks the ROM's LD-BYTES to load. Here the client
; takes the first four itself, points the stub's CALL at snap_loader and
; jumps to the stub; snap_loader takes the last block over the cable.
;
; The last block overwrites the client. snap_loader takes it up to
; snap_loop (the code below that has run by then) and leaves the rest, from
; snap_loop to 0xFFFF, to a loop of 37 bytes that it puts where no byte of
; the snapshot's screen is lost: the stub's first 17 bytes, which have run
; by then, and the 21 bytes between the stub's end and its stack at 0x4060.
; That loop returns into the stub just after its CALL.

STUB            equ 0x4000
STUB_CALL       equ STUB + 14           ; CALL 0x0556, the ROM's LD-BYTES
STUB_RESUME     equ STUB + 17           ; the stub after that call
STUB_STACK      equ 0x4060
TAIL_GAP        equ 0x4049              ; just past the longer stub (73 bytes)
REST_START      equ 0x5B00
REST_LENGTH     equ 42240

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
        ld bc,REST_LENGTH
        call send_count
        ld hl,tail_head
        ld de,STUB
        ld bc,tail_head_end - tail_head
        ldir
        ld hl,tail_gap
        ld de,TAIL_GAP
        ld bc,tail_gap_end - tail_gap
        ldir
        ld sp,STUB_STACK        ; nothing is pushed from here on
        ld hl,REST_START
        ld de,snap_loop - REST_START
        jp snap_loop

; The loop in the stub's first bytes and after the stub, each byte for the
; address it runs at: HL the address, DE the count, the checksum dropped
; into the ROM after 0xFFFF.
tail_head:                              ; at 0x4000
        db 0x06, 0x02                   ; LD B,2         two nibbles
        db 0xDB, PORT                   ; IN A,(0x7F)
        db 0xCB, 0x67                   ; BIT 4,A        the PC's strobe
        db 0x20, 0xFA                   ; JR NZ,0x4002   still set
        db 0xF6, STROBE_0               ; OR 0x10        echo, our strobe 0
        db 0xD3, PORT                   ; OUT (0x7F),A
        db 0xDB, PORT                   ; IN A,(0x7F)
        db 0x18, 0x39                   ; JR 0x4049      on past the stub
tail_head_end:
tail_gap:                               ; at 0x4049
        db 0xCB, 0x67                   ; BIT 4,A
        db 0x28, 0xBB                   ; JR Z,0x4008    not yet set: echo again
        db 0xE6, 0x0F                   ; AND 0x0F
        db 0xD3, PORT                   ; OUT (0x7F),A   our strobe 1
        db 0xED, 0x6F                   ; RLD            the nibble into (HL)
        db 0x10, 0xAD                   ; DJNZ 0x4002
        db 0x23                         ; INC HL
        db 0x1B                         ; DEC DE
        db 0x7A                         ; LD A,D
        db 0xB3                         ; OR E
        db 0x20, 0xA5                   ; JR NZ,0x4000
        db 0xC3                         ; JP 0x4011      the stub goes on
        dw STUB_RESUME
tail_gap_end:

; The rest of the block up to this loop, two nibbles a byte through RLD;
; then the loop above takes the bytes from here to the top.
snap_loop:
        in a,(PORT)
        bit 4,a
        jr nz,snap_loop
sl_high:
        or STROBE_0
        out (PORT),a
        in a,(PORT)
        bit 4,a
        jr z,sl_high
        and 0x0F
        out (PORT),a
        rld
sl_low_clear:
        in a,(PORT)
        bit 4,a
        jr nz,sl_low_clear
sl_low:
        or STROBE_0
        out (PORT),a
        in a,(PORT)
        bit 4,a
        jr z,sl_low
        and 0x0F
        out (PORT),a
        rld
        inc hl
        dec de
        ld a,d
        or e
        jp nz,snap_loop
        ld hl,snap_loop
        ld de,0x10000 - snap_loop + 1
        jp STUB
