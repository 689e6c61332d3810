; SPDX-License-Identifier: GPL-3.0-or-later
; L and S of tape blocks, as the ROM's LOAD and SAVE do them with a cassette.
;
; A tape header, as the ROM writes it (the 17 bytes after the flag 0):
;   0      type: 0 program, 1 number array, 2 character array, 3 bytes
;   1-10   name, padded with blanks
;   11-12  length of the data block
;   13-14  program: auto-start line (32768 and up: none); bytes: the start;
;          arrays: byte 14 is the array's name as the variables area holds it
;   15-16  program: its length without the variables; bytes: 32768

HEADER_TYPE     equ 0
HEADER_NAME     equ 1
HEADER_LENGTH   equ 11
HEADER_PARAM_1  equ 13
HEADER_PARAM_2  equ 15

FLAG_HEADER     equ 0x00
FLAG_DATA       equ 0xFF
IDLE_ECHO_1     equ 0x88            ; what an idle server's lines give a reader
IDLE_ECHO_2     equ 0xC8            ; the same just after the letter L
EMPTY_FLAG      equ 0xE9            ; the server's flag for an empty image

; One L: asks for the next block and takes it if its flag is A, DE bytes to
; HL. Carry set: loaded, checksum right. Carry clear: another flag (its one
; byte taken and dropped) or a wrong checksum. An idle server (no image to
; read) ends the request with report 8.
load_block:
        ld (block_flag),a       ; the flag the ROM's LOAD wants here
        push hl
        push de
        ld a,'L'                ; in step first, then the letter, guarded by
        call send_letter        ; BREAK and the time-out
        call receive_first      ; the block's flag, or what an idle server
        pop de                  ; echoes; BREAK until it comes
        pop hl
        ld (got_flag),a         ; find_header tells an empty image by it
        cp IDLE_ECHO_1          ; 0x88 or 0xC8: the server's idle lines, not
        jr z,lb_nothing         ; a flag (the scratch tape is current and L
        cp IDLE_ECHO_2          ; sent nothing); no count goes, which would
        jr z,lb_nothing         ; reach the waiting server as letters
        ld c,a
        ld a,(block_flag)
        cp c
        jr nz,lb_other          ; another kind of block: take none of it
        push de
        push hl
        ld b,d                  ; the count the ROM's LOAD asks for: the
        ld c,e                  ; server sends that many and the checksum
        call send_count
        pop hl
        pop de
        ld a,(block_flag)
        ld c,a                  ; the XOR starts with the flag, as the ROM's
        call receive_block      ; 210 T-states a byte
lb_received:                    ; (the benchmark's mark)
        call receive_byte       ; the checksum
        xor c
        ret nz                  ; (carry is clear after XOR)
        scf                     ; flag, data and checksum XOR to 0: loaded
        ret
lb_other:
        ld bc,0                 ; nothing wanted: the PC sends one byte
        call send_count         ; (the checksum's place), and the read head
        call receive_byte       ; moves on one block as for any L
        ld (got_byte),a         ; after 0xE9, an empty image's filler 1
        and a                   ; carry clear: not this block
        ret
lb_nothing:
        ld hl,no_tape_text      ; "No tape image is open", report 8
        jp end_of_file

; Prints the text at HL on the upper screen, then gives report 8.
end_of_file:
        push hl
        ld a,2
        call ROM_CHAN_OPEN
        pop hl
        call print_text
        ld a,REPORT_END_OF_FILE
        jp report

no_tape_text:
        db 0x0D, "No tape image is open", 0
no_image_text:
        db 0x0D, "No tape image is open:", 0x0D, "OPEN one first", 0
empty_tape_text:
        db 0x0D, "The tape image is empty", 0
not_found_text:
        db 0x0D, "Not on this tape", 0

; ---- LOAD ----
;
; LOAD "name" [CODE [start[,length]] | SCREEN$ | DATA a() | DATA a$()]

do_load:
        call quoted_string      ; the name: DE its start, BC its length
        ld a,b                  ; a name longer than 10 is cut, as the ROM does
        or a
        jr nz,dl_cut
        ld a,c
        cp 11
        jr c,dl_name
dl_cut:
        ld bc,10
dl_name:
        ld a,c
        ld (want_any),a         ; 0: the empty name takes any block of its type
        push hl
        ld hl,want_header + HEADER_NAME
        call put_name           ; padded with blanks, as a header holds it
        pop hl
        xor a                   ; what is wanted, cleared: a program, no
        ld (from_line_buffer),a ; start or length given
        ld (want_header + HEADER_TYPE),a
        ld (want_start),a
        ld (want_start + 1),a
        ld (want_length),a
        ld (want_length + 1),a
        call skip_spaces
        ld ix,file_words        ; CODE, SCREEN$, DATA, spelt or a keyword
        call match_word
        jr nz,dl_program        ; none: a program
        ld a,c                  ; the kind the word gives
        cp KIND_CODE
        jr z,dl_code
        cp KIND_SCREEN
        jr z,dl_screen
        cp KIND_DATA
        jp nz,nonsense          ; LINE belongs to SAVE
        call array_name         ; a() or a$(): the name as the variables
        ld (want_array),a       ; area keeps it
        and 0x40                ; character array: type 2, number array 1
        rlca
        rlca
        inc a
        ld (want_header + HEADER_TYPE),a
        jr dl_search
dl_screen:
        ld de,16384             ; SCREEN$ is CODE 16384,6912
        ld (want_start),de
        ld de,6912
        ld (want_length),de
        jr dl_bytes
dl_code:
        call skip_spaces
        cp 0x0D                 ; CODE alone: the header's own start
        jr z,dl_bytes
        call read_number        ; CODE start
        ld (want_start),de
        call comma
        jr nz,dl_bytes
        call read_number        ; CODE start,length
        ld (want_length),de
dl_bytes:
        ld a,3                  ; type 3, bytes
        ld (want_header + HEADER_TYPE),a
dl_program:
        call expect_end         ; anything more is nonsense, as in BASIC
dl_search:
        call find_header        ; L after L until the header is found
        ld a,(found_header + HEADER_TYPE)
        and a
        jp z,load_program       ; by what was found, not what was asked:
        cp 3                    ; LOAD "" takes any program
        jp z,load_bytes
        jp load_array

; Copies BC (at most 10) characters from DE to HL and pads to 10 with blanks.
put_name:
        ld b,10
pn_next:
        ld a,c
        and a
        ld a,' '
        jr z,pn_put
        ld a,(de)
        inc de
        dec c
pn_put:
        ld (hl),a
        inc hl
        djnz pn_next
        ret

; An array's name after DATA: a letter, $ for characters, then (). Returns
; the name byte as the variables area holds it (number array 0x80 + letter,
; character array 0xC0 + letter).
array_name:
        call skip_spaces
        call upper_case
        cp 'A'
        jp c,nonsense
        cp 'Z' + 1
        jp nc,nonsense
        and 0x1F
        or 0x80
        ld c,a
        inc hl
        ld a,(hl)
        cp '$'
        jr nz,an_brackets
        set 6,c
        inc hl
an_brackets:
        call skip_spaces
        cp '('
        jp nz,nonsense
        inc hl
        call skip_spaces
        cp ')'
        jp nz,nonsense
        inc hl
        push bc
        call expect_end
        pop bc
        ld a,c
        ret

; Takes headers, as the ROM's LOAD looks for one, until one of the wanted
; type and name comes: every header of a known type is shown ("Program:
; name"), and after a whole turn of the tape, when the first header shown
; comes again, the search ends with report 8. BREAK between two blocks ends
; it with report D. A snapshot's loader goes to load_snapshot.
find_header:
        xor a
        ld (seen_first),a       ; no header met yet on this turn of the tape
        ld (empty_turns),a
fh_next:
        xor a
        ld (from_line_buffer),a
        call break_held         ; BREAK between the blocks of the search
        jp nc,tape_break
        ld a,FLAG_HEADER        ; the next block, taken if it is a header
        ld hl,found_header
        ld de,17
        call load_block
        jr c,fh_header
        ld a,(got_flag)         ; the server's answer for an empty image, twice
        cp EMPTY_FLAG
        jr nz,fh_not_empty
        ld a,(got_byte)
        cp 1                    ; 0xE9 and the filler 1: no block there
        jr nz,fh_not_empty
        ld hl,empty_turns
        inc (hl)
        ld a,(hl)
        cp 2                    ; a data block may start 0xE9, 1; twice in a
        jp c,fh_next            ; row only from an empty image
        ld hl,empty_tape_text
        jp end_of_file          ; "The tape image is empty", report 8
fh_not_empty:
        xor a                   ; a data block or a bad header: passed over,
        ld (empty_turns),a      ; as the ROM's LOAD passes it on a cassette
        jp fh_next
fh_header:
        ld hl,found_header
        ld de,snapshot_header   ; the server's snapshot loader: the hand-off
        ld b,17
        call same_bytes
        jp z,load_snapshot
        ld a,(seen_first)
        and a
        jr z,fh_first
        ld hl,found_header      ; the first header again: the tape has
        ld de,first_header      ; looped once round without the name
        ld b,17
        call same_bytes
        jr nz,fh_show
        ld hl,not_found_text
        jp end_of_file          ; "Not on this tape", report 8
fh_first:
        ld hl,found_header      ; the first header of the search, kept to
        ld de,first_header      ; know the loop's end by
        ld bc,17
        ldir
        ld a,1
        ld (seen_first),a
fh_show:
        ld a,(found_header + HEADER_TYPE)
        cp 4                    ; a type the ROM does not know: passed over
        jp nc,fh_next           ; unshown
        call show_header        ; "Program: name", as the ROM shows it
        ld a,(want_header + HEADER_TYPE)
        ld hl,found_header + HEADER_TYPE
        cp (hl)
        jp nz,fh_next           ; another kind: on to the next block
        ld a,(want_any)
        and a
        jr z,fh_found           ; LOAD "": the first of its kind
        ld hl,found_header + HEADER_NAME
        ld de,want_header + HEADER_NAME
        ld b,10
        call same_bytes         ; the name, all 10 padded characters
        jp nz,fh_next
fh_found:
        ld a,0x0D               ; the line after the header's, and back
        jp print_byte           ; to load its data

tape_break:
        ld a,REPORT_BREAK
        jp report

; Z when the B bytes at HL and DE are the same.
same_bytes:
        ld a,(de)
        cp (hl)
        ret nz
        inc hl
        inc de
        djnz same_bytes
        ret

; "Program: name" and the like on the upper screen, as the ROM shows a
; header it finds.
show_header:
        ld a,2
        call ROM_CHAN_OPEN
        ld a,3
        ld (SCR_CT),a           ; no "scroll?" among the headers
        ld a,(found_header + HEADER_TYPE)
        ld hl,header_kinds
sh_kind:
        and a
        jr z,sh_print
sh_skip:
        bit 7,(hl)
        inc hl
        jr z,sh_skip
        dec a
        jr sh_kind
sh_print:
        ld a,0x0D
        call print_byte
sh_letter:
        ld a,(hl)
        and 0x7F
        call print_byte
        bit 7,(hl)
        inc hl
        jr z,sh_letter
        ld hl,found_header + HEADER_NAME
        ld b,10
sh_name:
        ld a,(hl)
        push bc
        push hl
        call print_byte
        pop hl
        pop bc
        inc hl
        djnz sh_name
        ret

; Prints A through the ROM, keeping BC, DE and HL.
print_byte:
        push bc
        push de
        push hl
        rst 16
        pop hl
        pop de
        pop bc
        ret

header_kinds:
        db "Program:", ' ' | 0x80
        db "Number array:", ' ' | 0x80
        db "Character array:", ' ' | 0x80
        db "Bytes:", ' ' | 0x80

; A program: the old program and its variables make way for it, as the ROM's
; LOAD does, once TEST-ROOM has found the room (report 4 otherwise, with
; nothing changed); its auto-start line runs it.
load_program:
        ld hl,(E_LINE)
        dec hl                  ; the variables' end byte stays
        ld de,(PROG)
        and a
        sbc hl,de
        ld (old_length),hl
        ex de,hl
        ld hl,(found_header + HEADER_LENGTH)
        call need_room
        ld bc,(old_length)
        ld a,b
        or c
        jr z,lp_room
        ld hl,(PROG)
        call ROM_RECLAIM_2
lp_room:
        ld bc,(found_header + HEADER_LENGTH)
        ld a,b
        or c
        jr z,lp_made
        ld hl,(PROG)
        call ROM_MAKE_ROOM
lp_made:
        ld hl,(PROG)
        ld de,(found_header + HEADER_PARAM_2)
        add hl,de
        ld (VARS),hl
        ld hl,(PROG)
        ld de,(found_header + HEADER_LENGTH)
        ld a,(from_line_buffer)
        and a
        jr nz,lp_copy
        ld a,FLAG_DATA
        call load_block
        jp nc,tape_error
        jr lp_loaded
lp_copy:
        ex de,hl                ; a program already taken whole
        ld b,h
        ld c,l
        ld hl,line_buffer
        ld a,b
        or c
        jr z,lp_loaded
        ldir
lp_loaded:
        ld a,(found_header + HEADER_PARAM_1 + 1)
        and 0xC0
        jr nz,lp_no_start
        ld hl,(found_header + HEADER_PARAM_1)
        ld (NEWPPC),hl
        xor a
        ld (NSPPC),a
        ; The statement that called the client may have gone with the old
        ; program: BASIC reads on at an ENTER, and the jump then runs the
        ; line.
        ld hl,line_end
        ld (CH_ADD),hl
        jp done
lp_no_start:
        ld a,REPORT_OK
        jp report

line_end:
        db 0x0D

; TEST-ROOM for HL new bytes in place of DE old ones, with the ROM's five
; to spare.
need_room:
        and a
        sbc hl,de
        ret c
        ret z
        ld bc,5
        add hl,bc
        ld b,h
        ld c,l
        jp ROM_TEST_ROOM        ; report 4 goes back to BASIC

; An array: the old one of that name goes, the new one goes at the end of
; the variables, under the name given to LOAD.
load_array:
        call find_array
        ld (old_address),hl
        ld (old_length),bc
        ld d,b
        ld e,c
        ld hl,(found_header + HEADER_LENGTH)
        ld bc,3
        add hl,bc
        jp c,no_room
        ld (new_length),hl
        call need_room
        ld hl,(old_address)
        ld a,h
        or l
        jr z,la_make
        ld bc,(old_length)
        call ROM_RECLAIM_2
la_make:
        ld hl,(E_LINE)
        dec hl                  ; the new array goes before the end byte
        ld bc,(new_length)
        call ROM_MAKE_ROOM
        inc hl
        ld a,(want_array)
        ld (hl),a
        inc hl
        ld de,(found_header + HEADER_LENGTH)
        ld (hl),e
        inc hl
        ld (hl),d
        inc hl
        ld a,FLAG_DATA
        call load_block
        jp nc,tape_error
        jp done

no_room:
        ld a,REPORT_MEMORY
        jp report

; The array named (want_array) in the variables area: HL its address and BC
; its whole length, or HL = 0 and BC = 0.
find_array:
        ld hl,(VARS)
fa_next:
        ld a,(hl)
        cp 0x80
        jr z,fa_none
        ld c,a
        ld a,(want_array)
        cp c
        jr z,fa_found
        ld a,c
        and 0xE0
        cp 0x60                 ; a number with a one-letter name
        jr z,fa_six
        cp 0xA0                 ; a number with a longer name
        jr z,fa_long
        cp 0xE0                 ; a FOR control variable
        jr z,fa_for
        inc hl                  ; strings and arrays: their length follows
        ld e,(hl)
        inc hl
        ld d,(hl)
        inc hl
        add hl,de
        jr fa_next
fa_long:
        inc hl
        bit 7,(hl)
        jr z,fa_long
fa_six:
        ld de,6
        add hl,de
        jr fa_next
fa_for:
        ld de,19
        add hl,de
        jr fa_next
fa_found:
        push hl
        inc hl
        ld c,(hl)
        inc hl
        ld b,(hl)
        inc bc
        inc bc
        inc bc
        pop hl
        ret
fa_none:
        ld hl,0
        ld b,h
        ld c,l
        ret

; Bytes: to the address given or to the header's, no longer than the
; length given (report R, as the ROM). A block that would reach the
; client is refused with report 4 before it is asked for.
load_bytes:
        ld hl,(want_length)
        ld a,h
        or l
        jr z,lby_length
        ld de,(found_header + HEADER_LENGTH)
        and a
        sbc hl,de
        jp c,tape_error
lby_length:
        ld hl,(want_start)
        ld a,h
        or l
        jr nz,lby_start
        ld hl,(found_header + HEADER_PARAM_1)
lby_start:
        push hl
        ld de,(found_header + HEADER_LENGTH)
        call guard_client
        pop hl
        ld de,(found_header + HEADER_LENGTH)
        ld a,FLAG_DATA
        call load_block
        jp nc,tape_error
        jp done

; Report 4 when DE bytes from HL would overlap the client.
guard_client:
        ld a,d
        or e
        ret z
        push hl
        add hl,de               ; the end, one past the last byte
        jr c,gc_to_top
        ld de,CLIENT_START + 1
        and a
        sbc hl,de
        pop hl
        ret c                   ; it ends below the client
        jr gc_start
gc_to_top:
        pop hl
gc_start:
        ld de,CLIENT_END
        and a
        sbc hl,de
        ret nc                  ; it starts above the client
        jp no_room

; ---- SAVE ----
;
; SAVE "name" [LINE n | CODE start,length | SCREEN$ | DATA a() | DATA a$()]:
; a header block and a data block, each with one S.

do_save:
        ld a,(scratch_current)  ; the server would keep the blocks where LOAD
        and a                   ; cannot reach them (follow_request)
        jr z,ds_open
        ld a,2                  ; so nothing is sent: the reason on the
        call ROM_CHAN_OPEN      ; upper screen, then report J
        ld hl,no_image_text
        call print_text
        ld a,REPORT_DEVICE
        jp report
ds_open:
        call quoted_string      ; the name: DE its start, BC its length
        ld a,b
        or c
        jp z,bad_name           ; the ROM saves no nameless file
        ld a,b
        or a
        jr nz,ds_cut
        ld a,c
        cp 11
        jr c,ds_name
ds_cut:
        ld bc,10                ; cut to 10, as the ROM does
ds_name:
        push hl
        ld hl,save_header + HEADER_NAME
        call put_name
        pop hl
        call skip_spaces
        ld ix,file_words        ; LINE, CODE, SCREEN$ or DATA; none: a program
        call match_word
        jp nz,ds_program
        ld a,c
        cp KIND_LINE
        jr z,ds_line
        cp KIND_CODE
        jr z,ds_code
        cp KIND_SCREEN
        jr z,ds_screen
        call array_name         ; DATA
        ld (want_array),a
        call find_array         ; HL the array in the variables area, BC
        ld a,h                  ; its length; HL 0 when there is none
        or l
        jr nz,ds_array
        ld a,REPORT_VARIABLE    ; 2 Variable not found
        jp report
ds_array:
        inc hl                  ; past the name and the 16-bit length: the
        inc hl                  ; block is the array's dimensions and
        inc hl                  ; elements, as the ROM's SAVE DATA sends it
        ld (save_start),hl
        dec bc
        dec bc
        dec bc
        ld (save_header + HEADER_LENGTH),bc
        ld a,(want_array)       ; byte 14 of the header: the array's name
        ld (save_header + HEADER_PARAM_1 + 1),a
        and 0x40                ; character array: type 2, number array 1
        rlca
        rlca
        inc a
        ld (save_header + HEADER_TYPE),a
        xor a
        ld (save_header + HEADER_PARAM_1),a
        ld hl,0x8000
        ld (save_header + HEADER_PARAM_2),hl
        jr ds_send
ds_screen:
        call expect_end
        ld hl,16384             ; SCREEN$ is CODE 16384,6912
        ld de,6912
        jr ds_bytes
ds_code:
        call read_number        ; CODE start,length: both needed
        push de
        call comma
        jp nz,nonsense
        call read_number
        call expect_end
        pop hl
ds_bytes:
        ld (save_start),hl      ; HL the start, DE the length
        ld (save_header + HEADER_PARAM_1),hl
        ld (save_header + HEADER_LENGTH),de
        ld hl,0x8000            ; the second parameter of bytes, as the ROM
        ld (save_header + HEADER_PARAM_2),hl
        ld a,3                  ; type 3, bytes
        ld (save_header + HEADER_TYPE),a
        jr ds_send
ds_line:
        call read_number        ; LINE n: the auto-start line
        call expect_end
        ld hl,9999              ; above 9999 is no line: report B
        and a
        sbc hl,de
        jp c,rn_range
        jr ds_program_header
ds_program:
        call expect_end
        ld de,0x8000            ; no auto-start
ds_program_header:
        ld (save_header + HEADER_PARAM_1),de
        xor a                   ; type 0, program
        ld (save_header + HEADER_TYPE),a
        ld hl,(PROG)            ; the program and its variables: PROG up to
        ld (save_start),hl      ; E_LINE, less the variables' end byte 0x80
        ld de,(PROG)
        ld hl,(E_LINE)
        dec hl
        and a
        sbc hl,de
        ld (save_header + HEADER_LENGTH),hl
        ld hl,(VARS)            ; the program alone, without the variables
        and a
        sbc hl,de
        ld (save_header + HEADER_PARAM_2),hl
ds_send:
        ld a,FLAG_HEADER        ; the header first, as the ROM's SAVE
        ld hl,save_header
        ld de,17
        call save_block
        ld a,FLAG_DATA          ; then the data, each with an S of its own
        ld hl,(save_start)
        ld de,(save_header + HEADER_LENGTH)
        call save_block
        jp done

; One S: flag A, DE bytes from HL, the checksum.
save_block:
        ld (block_flag),a
        push hl
        push de
        ld a,'S'                ; in step first, then the letter, guarded by
        call send_letter        ; BREAK and the time-out
        pop bc
        push bc
        call send_count         ; the data's length D; the server's length
        ld a,(block_flag)       ; field will say D + 2, flag and checksum
        call send_byte          ; the flag
        pop de
        pop hl
        ld a,(block_flag)
        ld c,a                  ; the XOR starts with the flag
        call send_block         ; 238 T-states a byte
sb_sent:                        ; (the benchmark's mark)
        ld a,c
        jp send_byte            ; the checksum; no answer comes

; ---- State of LOAD and SAVE ----

block_flag:     db 0
got_flag:       db 0
got_byte:       db 0
want_any:       db 0
want_array:     db 0
want_start:     dw 0
want_length:    dw 0
seen_first:     db 0
empty_turns:    db 0
from_line_buffer: db 0
old_address:    dw 0
old_length:     dw 0
new_length:     dw 0
save_start:     dw 0
want_header:    ds 17
found_header:   ds 17
first_header:   ds 17
save_header:    ds 17
line_buffer:    ds 23
