; SPDX-License-Identifier: GPL-3.0-or-later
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
        ld a,(ix+0)             ; the entry's keyword code
        cp 1                    ; 1: the list's end, nothing matched
        jr z,mw_none
        and a                   ; 0: a word with no keyword of its own
        jr z,mw_letters
        cp (hl)                 ; the keyword's code, as the keyword key
        jr nz,mw_letters        ; stores it in the line: one byte
        inc hl
        jr mw_found
mw_letters:                     ; else the word's letters, in either case
        push hl                 ; the text's start, for a miss
        push ix
        pop de
        inc de                  ; DE past the code and the value: the
        inc de                  ; entry's letters
        inc de
mw_char:
        ld a,(hl)
        call upper_case         ; the text's letter, upper-cased
        ld c,a
        ld a,(de)
        and 0x7F                ; the word's letter, its end bit dropped
        cp c
        jr nz,mw_miss
        ld a,(de)
        inc de
        inc hl
        rla                     ; the end bit into carry
        jr nc,mw_char           ; not the last letter yet
        pop af                  ; the saved start is not needed
        jr mw_found
mw_miss:
        pop hl                  ; back to the text's start
mw_skip:
        ld a,(de)               ; on past the rest of this word's letters
        inc de
        rla
        jr nc,mw_skip
        push de
        pop ix                  ; IX at the next entry
        jr match_word
mw_found:
        ld c,(ix+1)             ; the entry's value: a handler or a kind
        ld b,(ix+2)
        xor a                   ; Z: matched
        ret
mw_none:
        inc a                   ; A was 1: 2, NZ
        ret

upper_case:
        cp 'a'                  ; below 'a': as it is
        ret c
        cp 'z' + 1              ; above 'z': as it is
        ret nc
        sub 0x20                ; a-z to A-Z
        ret

skip_spaces:
        ld a,(hl)               ; A the first character that is not a blank
        cp ' '
        ret nz
        inc hl
        jr skip_spaces

; The rest of the text as one argument: HL its start, BC its length. A name
; in quotes loses them; otherwise trailing blanks are dropped.
rest_text:
        call skip_spaces
        cp '"'
        jr nz,text_to_end       ; bare: to the line's end
        inc hl                  ; past the opening quote
        push hl                 ; the name's start
        ld bc,0
rt_quoted:
        ld a,(hl)
        cp 0x0D                 ; a quote left open ends at the line's end
        jr z,rt_done
        cp '"'
        jr z,rt_done
        inc hl
        inc bc
        jr rt_quoted
rt_done:
        pop hl                  ; HL the start again, BC the length
        ret

; From HL to the end of the line, trailing blanks dropped: length in BC.
text_to_end:
        push hl
        ld bc,0                 ; length so far
        ld de,0                 ; length up to the last non-blank
tt_next:
        ld a,(hl)
        cp 0x0D                 ; the line's end
        jr z,tt_end
        inc hl
        inc bc
        cp ' '
        jr z,tt_next            ; a blank: counted, not yet kept
        ld d,b
        ld e,c                  ; a character: the length kept up to here
        jr tt_next
tt_end:
        ld b,d
        ld c,e                  ; without the trailing blanks
        pop hl
        ret

; A quoted string at HL (blanks before it skipped): DE its start, BC its
; length, HL past the closing quote. Report C when there is none.
quoted_string:
        call skip_spaces
        cp '"'
        jp nz,nonsense          ; LOAD and SAVE want a quoted name
        inc hl
        ld d,h
        ld e,l                  ; DE the string's first character
        ld bc,0
qs_next:
        ld a,(hl)
        cp 0x0D
        jp z,nonsense           ; no closing quote
        inc hl
        cp '"'
        ret z                   ; HL past the closing quote
        inc bc
        jr qs_next

; A decimal number at HL (blanks before it skipped) into DE; HL past it.
; Report C when there is none, B when it passes 65535.
read_number:
        call skip_spaces
        call is_digit
        jp nc,nonsense          ; no digit: no number
        ld de,0
rn_digit:
        ld a,(hl)
        call is_digit
        ret nc                  ; the number ends at the first non-digit
        inc hl
        push hl
        ld h,d                  ; DE = DE * 10 + digit
        ld l,e
        add hl,hl               ; * 2
        jr c,rn_range
        add hl,hl               ; * 4
        jr c,rn_range
        add hl,de               ; * 5
        jr c,rn_range
        add hl,hl               ; * 10
        jr c,rn_range
        sub '0'                 ; A still the digit's character
        ld e,a
        ld d,0
        add hl,de               ; + the digit
        jr c,rn_range
        ex de,hl                ; DE the number so far
        pop hl
        jr rn_digit
rn_range:
        ld a,REPORT_RANGE       ; B Integer out of range
        jp report               ; which resets the stack, the pushed HL too

; Carry set when A is a digit.
is_digit:
        ld a,(hl)
        cp '0'
        ccf                     ; below '0': carry clear
        ret nc
        cp '9' + 1              ; carry: '0' to '9'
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
        inc hl                  ; past it, Z still from the CP
        ret
