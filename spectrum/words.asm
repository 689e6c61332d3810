; Reading the request from the REM: words spelt in either case or typed as
; keywords, names in quotes or bare, decimal numbers.

; Each word: its keyword's code (0 for none), the value the match gives, and
; its letters, the last one with bit 7 set. The list ends with 1.
command_words:
        db TOKEN_CAT
        dw do_cat
        db "CA", 'T' | 0x80
        db TOKEN_OPEN
        dw do_open
        db "OPE", 'N' | 0x80
        db TOKEN_ERASE
        dw do_erase
        db "ERAS", 'E' | 0x80
        db 0
        dw do_directory
        db 'C', 'D' | 0x80
        db 0
        dw do_directory
        db 'M', 'D' | 0x80
        db 0
        dw do_directory
        db 'R', 'D' | 0x80
        db TOKEN_LOAD
        dw do_load
        db "LOA", 'D' | 0x80
        db TOKEN_SAVE
        dw do_save
        db "SAV", 'E' | 0x80
        db 0
        dw do_quit
        db "QUI", 'T' | 0x80
        db 0
        dw do_test
        db "TES", 'T' | 0x80
        db 1

; What follows the name of LOAD and SAVE; the value is the kind of block.
KIND_CODE       equ 1
KIND_SCREEN     equ 2
KIND_DATA       equ 3
KIND_LINE       equ 4
file_words:
        db TOKEN_CODE
        dw KIND_CODE
        db "COD", 'E' | 0x80
        db TOKEN_SCREEN
        dw KIND_SCREEN
        db "SCREEN", '$' | 0x80
        db TOKEN_DATA
        dw KIND_DATA
        db "DAT", 'A' | 0x80
        db TOKEN_LINE
        dw KIND_LINE
        db "LIN", 'E' | 0x80
        db 1

; Matches a word of the list at IX against the text at HL. Z: matched, HL
; past the word, BC the word's value. NZ: no word matched, HL unchanged.
match_word:
        ld a,(ix+0)
        cp 1
        jr z,mw_none
        and a
        jr z,mw_letters
        cp (hl)
        jr nz,mw_letters
        inc hl
        jr mw_found
mw_letters:
        push hl
        push ix
        pop de
        inc de
        inc de
        inc de
mw_char:
        ld a,(hl)
        call upper_case
        ld c,a
        ld a,(de)
        and 0x7F
        cp c
        jr nz,mw_miss
        ld a,(de)
        inc de
        inc hl
        rla
        jr nc,mw_char
        pop af                  ; the saved start is not needed
        jr mw_found
mw_miss:
        pop hl
mw_skip:
        ld a,(de)
        inc de
        rla
        jr nc,mw_skip
        push de
        pop ix
        jr match_word
mw_found:
        ld c,(ix+1)
        ld b,(ix+2)
        xor a
        ret
mw_none:
        inc a
        ret

upper_case:
        cp 'a'
        ret c
        cp 'z' + 1
        ret nc
        sub 0x20
        ret

skip_spaces:
        ld a,(hl)
        cp ' '
        ret nz
        inc hl
        jr skip_spaces

; The rest of the text as one argument: HL its start, BC its length. A name
; in quotes loses them; otherwise trailing blanks are dropped.
rest_text:
        call skip_spaces
        cp '"'
        jr nz,text_to_end
        inc hl
        push hl
        ld bc,0
rt_quoted:
        ld a,(hl)
        cp 0x0D
        jr z,rt_done
        cp '"'
        jr z,rt_done
        inc hl
        inc bc
        jr rt_quoted
rt_done:
        pop hl
        ret

; From HL to the end of the line, trailing blanks dropped: length in BC.
text_to_end:
        push hl
        ld bc,0
        ld de,0                 ; length up to the last non-blank
tt_next:
        ld a,(hl)
        cp 0x0D
        jr z,tt_end
        inc hl
        inc bc
        cp ' '
        jr z,tt_next
        ld d,b
        ld e,c
        jr tt_next
tt_end:
        ld b,d
        ld c,e
        pop hl
        ret

; A quoted string at HL (blanks before it skipped): DE its start, BC its
; length, HL past the closing quote. Report C when there is none.
quoted_string:
        call skip_spaces
        cp '"'
        jp nz,nonsense
        inc hl
        ld d,h
        ld e,l
        ld bc,0
qs_next:
        ld a,(hl)
        cp 0x0D
        jp z,nonsense
        inc hl
        cp '"'
        ret z
        inc bc
        jr qs_next

; A decimal number at HL (blanks before it skipped) into DE; HL past it.
; Report C when there is none, B when it passes 65535.
read_number:
        call skip_spaces
        call is_digit
        jp nc,nonsense
        ld de,0
rn_digit:
        ld a,(hl)
        call is_digit
        ret nc
        inc hl
        push hl
        ld h,d                  ; DE = DE * 10 + digit
        ld l,e
        add hl,hl
        jr c,rn_range
        add hl,hl
        jr c,rn_range
        add hl,de
        jr c,rn_range
        add hl,hl
        jr c,rn_range
        sub '0'
        ld e,a
        ld d,0
        add hl,de
        jr c,rn_range
        ex de,hl
        pop hl
        jr rn_digit
rn_range:
        ld a,REPORT_RANGE
        jp report

; Carry set when A is a digit.
is_digit:
        ld a,(hl)
        cp '0'
        ccf
        ret nc
        cp '9' + 1
        ret

; Report C unless only blanks are left.
expect_end:
        call skip_spaces
        cp 0x0D
        ret z
        jp nonsense

; Skips blanks and one comma; Z when the comma was there.
comma:
        call skip_spaces
        cp ','
        ret nz
        inc hl
        ret
