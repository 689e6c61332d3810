; SPDX-License-Identifier: GPL-3.0-or-later
; nibble: the Spectrum's end of nibblewire. It sits above RAMTOP and is
; called from BASIC with the request in a REM after the call:
;
;   RANDOMIZE USR 60000: REM CAT            the catalogue (D)
;   RANDOMIZE USR 60000: REM LOAD "game"    the next blocks of the tape (L)
;
; The words, spelt out or typed with their keyword keys: CAT [mask], OPEN
; name, ERASE name, CD/MD/RD path, LOAD and SAVE as in BASIC (with CODE,
; SCREEN$, DATA and LINE), QUIT, and TEST, the cable's own test with a
; loopback plug in place of the PC. A call with no REM prints them.
;
; Memory: the code from CLIENT_START to CLIENT_END; the BASIC loader clears
; RAMTOP to CLIENT_START - 1. The interface is the one of docs/interface.md.

CLIENT_START    equ 60000

        org CLIENT_START

        include "system.asm"

; The entry: USR leaves CH_ADD just after its argument, so the REM of the
; same statement is found from there. The request runs with interrupts on,
; as BASIC does: the ROM's printing may stop at "scroll?", whose key wait
; needs them; only the link's timed loops turn them off. Each call starts
; with the link's state unknown: a copy of the client saved after use and
; loaded again, or a Spectrum reset in the middle of an exchange, finds the
; server wherever the last one left it.
entry:
        ld a,1                  ; the server may be anywhere: the first
        ld (out_of_step),a      ; send_letter brings the link back in step
        exx
        ld (saved_hl_alt),hl    ; BASIC's calculator needs H'L' back
        exx
        ld hl,(CH_ADD)          ; just past USR's argument in the statement
find_rem:                       ; on through the line to the REM, over what
        ld a,(hl)               ; may stand between: ": REM", or a longer
        cp 0x0D                 ; expression after USR 60000 in a program
        jp z,show_help          ; the line's end with no REM: the help
        cp TOKEN_REM
        jr z,found_rem
        inc hl
        cp NUMBER_MARK          ; a number in the line: its text is followed
        jr nz,fr_string         ; by 0x0E and the five-byte form, which may
        ld de,5                 ; hold any byte (a 0xEA or a 0x0D among them)
        add hl,de               ; so it is stepped over whole
        jr find_rem
fr_string:
        cp '"'                  ; a string may hold REM's code or a 0x0D
        jr nz,find_rem          ; too: stepped over to its closing quote
fr_quote:
        ld a,(hl)               ; skip a string to its closing quote
        cp 0x0D
        jp z,show_help          ; a string left open: the help
        inc hl
        cp '"'
        jr nz,fr_quote
        jr find_rem
found_rem:
        inc hl                  ; past the REM token: the request's text,
        call skip_spaces        ; as typed, up to the line's 0x0D
        ld a,(hl)
        cp 0x0D
        jp z,show_help          ; a REM with nothing in it: the help
        ld ix,command_words     ; the first word, spelt out or a keyword
        call match_word
        jp nz,nonsense          ; a word the client does not know: report C
        push bc                 ; the command's handler, called with HL
        ret                     ; just after its word

; Back to BASIC, all well.
done:
        exx
        ld hl,(saved_hl_alt)    ; H'L' as BASIC left it
        exx
        ld bc,0                 ; USR's value, 0; RANDOMIZE 0 seeds from the
        ei                      ; frame counter, as a bare RANDOMIZE does
        ret                     ; into the ROM, which goes on with the REM

; Ends the request with the report whose code is in A.
report:
        ld (report_code),a      ; RST 8 takes the byte after it as the code:
        ei                      ; written in place, so one RST serves all
        rst 8                   ; ERROR-1: the report, back to BASIC
report_code:
        db 0

nonsense:
        ld a,REPORT_NONSENSE    ; C Nonsense in BASIC
        jr report
bad_name:
        ld a,REPORT_FILE_NAME   ; F Invalid file name
        jr report
tape_error:
        ld a,REPORT_TAPE        ; R Tape loading error
        jr report

; ---- Commands without an answer: O, E, C and X ----

MAX_NAME        equ 75          ; O and E add ".TAP"; the PC uses 79 characters
MAX_MASK        equ 79
MAX_DIRECTORY   equ 127         ; the PC's limit for a directory path

do_open:
        ld a,'O'
        jr name_request
do_erase:
        ld a,'E'
name_request:
        ld (request_letter),a
        call rest_text          ; the name: HL its start, BC its length
        ld de,MAX_NAME          ; the longest the server takes
        jr counted_request

; CD, MD and RD go whole, verb and all: HL is just past the two letters.
do_directory:
        dec hl                  ; back to the verb's first letter (a verb
        dec hl                  ; is always two letters: no keyword for it)
        call text_to_end        ; "CD GAMES", trailing blanks dropped
        ld de,MAX_DIRECTORY
        ld a,'C'
        ld (request_letter),a
counted_request:                ; the letter, then the counted text
        call check_length       ; report F, with nothing sent, when too long
        push hl
        push bc
        ld a,(request_letter)
        call send_letter        ; in step first, then the letter (BREAK and
        pop bc                  ; the time-out only here)
        pop hl
        push hl
        push bc
        call send_text          ; the count and the characters; no answer
        pop bc
        pop hl
        call follow_request     ; which image the server now has current
        jp done

do_quit:
        ld a,'X'                ; no count, no answer: the server ends
        call send_letter
        ld a,1                  ; whatever serves next starts with the scratch
        ld (scratch_current),a  ; tape current
        jp done

; ---- The current image, as the server makes it ----
;
; A SAVE while the server's scratch tape is current would go where LOAD
; never reaches, so the client follows the server's rules: the scratch tape
; is current at start, after QUIT and CD, after ERASE of the current image,
; and after OPEN of a name that the server does not save into (one whose
; last character, once ".TAP" is added, is neither P nor X: a snapshot, say).

MAX_LEAF        equ MAX_NAME + 4 ; a name's last part with ".TAP" added

; After O, E or C went with the text of BC characters at HL.
follow_request:
        ld a,(request_letter)
        cp 'C'
        jr z,fr_directory
        ld a,b                  ; an empty name: the server uses one of its
        or c                    ; own, so the client follows that one
        jr nz,fr_named
        ld a,(request_letter)   ; the server's names for an empty one
        ld hl,auto_name         ; O "": AUTO.TAP
        ld bc,4
        cp 'O'
        jr z,fr_named
        ld hl,no_erase_name     ; E "": a name no image can have
        ld bc,12
fr_named:
        ld a,(request_letter)
        cp 'O'
        jr nz,fr_erase
        ld de,current_leaf      ; O: the new current image's last part
        xor a                   ; as O adds ".TAP"
        call make_leaf
        cp 'P'                  ; its last letter, as the server's L and S
        jr z,fr_image           ; look at it: P a .TAP, X a .TZX
        cp 'X'
        jr z,fr_image
        ld a,1                  ; anything else (a snapshot): the server
        ld (scratch_current),a  ; makes its scratch tape current
        ret
fr_image:
        xor a                   ; an image SAVE may go to
        ld (scratch_current),a
        ret
fr_erase:
        ld a,(scratch_current)  ; the scratch tape current already: E
        and a                   ; changes nothing of that
        ret nz
        ld de,erase_leaf
        ld a,1                  ; as E adds ".tap"
        call make_leaf
        ; The same last part as the current image's: the server may find the
        ; two the same file, so the scratch tape is taken to be current.
        ld hl,current_leaf
        ld de,erase_leaf
        ld a,(de)
        ld b,a
        inc b                   ; the length byte, then the characters
fr_compare:
        ld a,(de)
        cp (hl)
        ret nz                  ; another image: the current one stays
        inc hl
        inc de
        djnz fr_compare
        ld a,1
        ld (scratch_current),a
        ret
fr_directory:
        ld a,(hl)               ; the verb's first letter: CD, MD or RD
        call upper_case
        cp 'C'                  ; MD and RD leave the current image; CD
        ret nz                  ; makes the scratch tape current
        ld a,1
        ld (scratch_current),a
        ret

; The last part of a name as the server ends up naming it: after the last
; '\', '/' or ':', upper-cased, with ".TAP" added as O adds it (A = 0:
; unless the fourth-last character of the whole name is a dot) or as E does
; (A = 1: unless the name ends in ".TZX"). HL the name, BC its length (1 to
; MAX_NAME), DE a buffer of MAX_LEAF + 1 bytes for the part's length and
; characters. Returns its last character in A (0 for an empty part).
make_leaf:
        ld (leaf_buffer),de
        push hl
        push bc
        ld e,a                  ; 0 for O, 1 for E
        ld d,1                  ; 1: ".TAP" is added
        ld a,b
        and a
        jr nz,ml_long
        ld a,c
        cp 4                    ; under four characters: no room for an
        jr c,ml_decided         ; extension, ".TAP" is added
ml_long:
        add hl,bc
        ld bc,-4
        add hl,bc               ; the fourth-last character
        ld a,(hl)
        cp '.'
        jr nz,ml_decided
        ld a,e
        and a
        jr z,ml_kept            ; O: a dot and three more keep the name
        ld de,tzx_letters       ; E: only ".TZX" does
        ld b,3
ml_tzx:
        inc hl
        ld a,(hl)
        call upper_case         ; in any letter case
        ex de,hl
        cp (hl)
        ex de,hl
        jr nz,ml_added
        inc de
        djnz ml_tzx
ml_kept:
        ld d,0                  ; kept as it is
        jr ml_decided
ml_added:
        ld d,1
ml_decided:
        ld a,d
        ld (leaf_suffix),a
        pop bc
        pop hl
        ld d,h                  ; DE: where the last part starts
        ld e,l
ml_scan:
        ld a,b                  ; through the whole name: the last part
        or c                    ; begins after its last separator
        jr z,ml_scanned
        ld a,(hl)
        inc hl
        dec bc
        cp 0x5C                 ; '\'
        jr z,ml_separator
        cp '/'
        jr z,ml_separator
        cp ':'                  ; a drive letter's colon
        jr nz,ml_scan
ml_separator:
        ld d,h                  ; the part starts after it
        ld e,l
        jr ml_scan
ml_scanned:
        and a
        sbc hl,de
        ld b,l                  ; the part's length: MAX_NAME at most
        ex de,hl                ; HL the part's start
        ld de,(leaf_buffer)
        inc de                  ; past the length byte
        ld c,0                  ; the length so far
        ld a,b
        and a
        jr z,ml_copied
ml_copy:
        ld a,(hl)
        call upper_case         ; the server upper-cases names
        ld (de),a
        inc hl
        inc de
        inc c
        djnz ml_copy
ml_copied:
        ld a,(leaf_suffix)
        and a
        jr z,ml_done
        ld hl,tap_suffix        ; ".TAP" after it
        ld b,4
ml_suffix:
        ld a,(hl)
        ld (de),a
        inc hl
        inc de
        inc c
        djnz ml_suffix
ml_done:
        ld hl,(leaf_buffer)
        ld (hl),c               ; the length byte
        ld a,c
        and a
        ret z                   ; an empty part: A 0
        dec de
        ld a,(de)               ; the last character
        ret

auto_name:      db "AUTO"
no_erase_name:  db "@#QJX!@#.QJX"
tzx_letters:    db "TZX"
tap_suffix:     db ".TAP"

; Refuses a text of BC characters when it is longer than DE.
check_length:
        push hl
        ld h,d                  ; the limit
        ld l,e
        and a                   ; no carry into the subtraction
        sbc hl,bc               ; limit - length: a borrow when too long
        pop hl
        ret nc
        jp bad_name             ; report F

; ---- D: the catalogue, printed as it comes ----

do_cat:
        call rest_text          ; the mask, or nothing: the server's *.TAP
        ld de,MAX_MASK
        call check_length       ; report F when the server would cut it
        push hl
        push bc
        ld a,'D'
        call send_letter
        pop bc
        pop hl
        call send_text          ; the counted mask
        call print_listing      ; the answer, printed as it comes
        jp done

; Prints the listing through the ROM on the upper screen until its end byte
; 0x80. The ROM's "scroll?" may end the printing with a report (N, SPACE,
; STOP): the error handler set here then takes the rest of the listing from
; the PC unprinted, so that the link stays in step, and gives the report.
print_listing:
        ld a,2
        call ROM_CHAN_OPEN      ; stream 2, the upper screen
        call receive_first      ; BREAK until the first byte comes
        ld (listing_byte),a
        ld hl,(ERR_SP)          ; BASIC's error handler kept on the stack,
        push hl                 ; and ours in its place: a report from the
        ld hl,pl_stopped        ; ROM's printing returns to pl_stopped
        push hl
        ld (ERR_SP),sp
        ld a,(listing_byte)
pl_next:
        cp 0x80                 ; the end (after the last line's 0x0D)
        jr z,pl_end
        rst 16                  ; PRINT-A: the ROM prints it, control codes
        call receive_byte       ; (INVERSE, ENTER) and all; the next byte
        jr pl_next
pl_end:
        pop hl                  ; our handler off
        pop hl
        ld (ERR_SP),hl          ; BASIC's back
        ret
pl_stopped:
        pop hl                  ; the ROM's RET came here: BASIC's handler next
        ld (ERR_SP),hl          ; BASIC's handler back
        ld a,(ERR_NR)           ; the report the ROM gave (D after N at
        ld (listing_byte),a     ; scroll?), kept for the end
pl_drain:
        call receive_first      ; a listing that never ends: BREAK leaves it
        cp 0x80                 ; the rest taken, not printed, to the end
        jr nz,pl_drain
        ld a,(listing_byte)
        jp report               ; the ROM's own report, now in step

; Carry clear while CAPS SHIFT and SPACE are both held.
break_held:
        ld a,0x7F               ; the half row SPACE to B
        in a,(0xFE)
        rra                     ; SPACE into carry: 1 when up
        ret c
        ld a,0xFE               ; the half row CAPS SHIFT to V
        in a,(0xFE)
        rra                     ; CAPS SHIFT into carry
        ret

; ---- Help ----

show_help:
        ld a,2
        call ROM_CHAN_OPEN
        ld hl,help_text
        call print_text
        jp done

; Prints the text at HL up to its 0 byte.
print_text:
        ld a,(hl)
        and a
        ret z
        push hl
        rst 16
        pop hl
        inc hl
        jr print_text

help_text:
        db "nibble: RANDOMIZE USR 60000:", 0x0D
        db "REM and one of", 0x0D
        db " CAT [mask]     OPEN name", 0x0D
        db " ERASE name     CD, MD, RD path", 0x0D
        db " LOAD ", '"', "name", '"', " [CODE [a[,n]]]", 0x0D
        db "  SCREEN$, DATA a() or a$()", 0x0D
        db " SAVE ", '"', "name", '"', " [LINE n]", 0x0D
        db "  CODE a,n, SCREEN$ or DATA a()", 0x0D
        db " QUIT           TEST (a plug)", 0x0D, 0

        include "words.asm"
        include "link.asm"
        include "tape.asm"
        include "cable_test.asm"

; ---- State ----

out_of_step:    db 1            ; unknown until a request brings it in step
scratch_current: db 1           ; the server's scratch tape is current (follow_request)
leaf_buffer:    dw 0
leaf_suffix:    db 0
current_leaf:   ds MAX_LEAF + 1 ; the current image's last part: length, characters
erase_leaf:     ds MAX_LEAF + 1
saved_hl_alt:   dw 0
request_letter: db 0
listing_byte:   db 0
wait_low:       dw 0
wait_high:      db 0
send_turns:     db 0

        include "snapshot.asm"

CLIENT_END      equ $
