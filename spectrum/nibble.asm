; nibble: the Spectrum's end of nibblewire. It sits above RAMTOP and is
; called from BASIC with the request in a REM after the call:
;
;   RANDOMIZE USR 60000: REM CAT            the catalogue (D)
;   RANDOMIZE USR 60000: REM LOAD "game"    the next blocks of the tape (L)
;
; The words, spelt out or typed with their keyword keys: CAT [mask], OPEN
; name, ERASE name, CD/MD/RD path, LOAD and SAVE as in BASIC (with CODE,
; SCREEN$, DATA and LINE), QUIT. A call with no REM prints them.
;
; Memory: the code from CLIENT_START to CLIENT_END; the BASIC loader clears
; RAMTOP to CLIENT_START - 1. The interface is the one of docs/interface.md.

CLIENT_START    equ 60000

        org CLIENT_START

        include "system.asm"

; The entry: USR leaves CH_ADD just after its argument, so the REM of the
; same statement is found from there.
entry:
        di
        exx
        ld (saved_hl_alt),hl    ; BASIC's calculator needs H'L' back
        exx
        ld hl,(CH_ADD)
find_rem:
        ld a,(hl)
        cp 0x0D
        jp z,show_help
        cp TOKEN_REM
        jr z,found_rem
        inc hl
        cp NUMBER_MARK
        jr nz,fr_string
        ld de,5                 ; a number's hidden five bytes
        add hl,de
        jr find_rem
fr_string:
        cp '"'
        jr nz,find_rem
fr_quote:
        ld a,(hl)               ; skip a string to its closing quote
        cp 0x0D
        jp z,show_help
        inc hl
        cp '"'
        jr nz,fr_quote
        jr find_rem
found_rem:
        inc hl
        call skip_spaces
        ld a,(hl)
        cp 0x0D
        jp z,show_help
        ld ix,command_words
        call match_word
        jp nz,nonsense
        push bc                 ; the command's handler, called with HL
        ret                     ; just after its word

; Back to BASIC, all well.
done:
        exx
        ld hl,(saved_hl_alt)
        exx
        ld bc,0
        ei
        ret

; Ends the request with the report whose code is in A.
report:
        ld (report_code),a
        ei
        rst 8
report_code:
        db 0

nonsense:
        ld a,REPORT_NONSENSE
        jr report
bad_name:
        ld a,REPORT_FILE_NAME
        jr report
tape_error:
        ld a,REPORT_TAPE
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
        call rest_text
        ld de,MAX_NAME
        jr counted_request

; CD, MD and RD go whole, verb and all: HL is just past the two letters.
do_directory:
        dec hl
        dec hl
        call text_to_end
        ld de,MAX_DIRECTORY
        ld a,'C'
        ld (request_letter),a
counted_request:
        call check_length
        push hl
        push bc
        ld a,(request_letter)
        call send_letter
        pop bc
        pop hl
        call send_text
        jp done

do_quit:
        ld a,'X'
        call send_letter
        ld a,1                  ; whatever serves next starts from an unknown state
        ld (out_of_step),a
        jp done

; Refuses a text of BC characters when it is longer than DE.
check_length:
        push hl
        ld h,d
        ld l,e
        and a
        sbc hl,bc
        pop hl
        ret nc
        jr bad_name

; ---- D: the catalogue, printed as it comes ----

do_cat:
        call rest_text
        ld de,MAX_MASK
        call check_length
        push hl
        push bc
        ld a,'D'
        call send_letter
        pop bc
        pop hl
        call send_text
        call print_listing
        jp done

; Prints the listing through the ROM on the upper screen until its end byte
; 0x80. The ROM's "scroll?" may end the printing with a report (N, SPACE,
; STOP): the error handler set here then takes the rest of the listing from
; the PC unprinted, so that the link stays in step, and gives the report.
print_listing:
        ld a,2
        call ROM_CHAN_OPEN
        call receive_first
        ld (listing_byte),a
        ld hl,(ERR_SP)
        push hl
        ld hl,pl_stopped
        push hl
        ld (ERR_SP),sp
        ei                      ; "scroll?" waits for a key on interrupts
        ld a,(listing_byte)
pl_next:
        cp 0x80
        jr z,pl_end
        rst 16
        call receive_byte
        jr pl_next
pl_end:
        di
        pop hl
        pop hl
        ld (ERR_SP),hl
        ret
pl_stopped:
        pop hl
        ld (ERR_SP),hl
        ld a,(ERR_NR)
        ld (listing_byte),a
pl_drain:
        call receive_first      ; a listing that never ends: BREAK leaves it
        cp 0x80
        jr nz,pl_drain
        ld a,(listing_byte)
        jp report

; Carry clear while CAPS SHIFT and SPACE are both held.
break_held:
        ld a,0x7F
        in a,(0xFE)
        rra
        ret c
        ld a,0xFE
        in a,(0xFE)
        rra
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
        db " QUIT", 0x0D, 0

        include "words.asm"
        include "link.asm"
        include "tape.asm"

; ---- State ----

out_of_step:    db 1            ; unknown until the first request brings it in step
saved_hl_alt:   dw 0
request_letter: db 0
listing_byte:   db 0
wait_low:       dw 0
wait_high:      db 0

        include "snapshot.asm"  ; last: its final loop must lie at the top

CLIENT_END      equ $
