; SPDX-License-Identifier: GPL-3.0-or-later
; ---- TEST: the cable's lines through a loopback plug ----
;
; With a loopback plug on the cable's PC end in place of the PC (pins 2-15,
; 3-13, 4-12, 5-10 and 6-11 joined), each line the Spectrum latches comes
; back on the line it reads at the same bit: D0-D4 of an OUT (0x7F) are
; bits 0-4 of the next IN. TEST writes each of the 32 values of the five
; lines, reads it back, and prints for each line what it found: ok, always 0,
; always 1, the value of another line (two wires crossed), or none of these.
; Any line that is not ok ends with report J. No PC takes part; the next
; request brings the link back in step.

TEST_SETTLE     equ 20              ; DJNZ turns, some 70 us, between OUT and IN
TEST_VALUES     equ 32

do_test:
        call expect_end         ; TEST takes nothing after it
        ld hl,test_reads        ; what comes back, a byte for each value
        xor a                   ; the values 0 to 31 in turn
tt_write:
        out (PORT),a            ; 11  the five lines: nibble and strobe
        ld b,TEST_SETTLE        ;  7
tt_settle:
        djnz tt_settle          ; 13/8 255 T-states, 73 us: the lines settle
        ld c,a                  ;  4  the value written
        in a,(PORT)             ; 11  (A < 0x20: the IN is not contended)
        and 0x1F                ;  7  the five lines that come back
        ld (hl),a
        inc hl
        ld a,c
        inc a                   ; the next value
        cp TEST_VALUES
        jr nz,tt_write
        xor a
        out (PORT),a            ; our strobe 1, as at rest
        ld (test_bad),a         ; no line found wrong yet
        ld a,2
        call ROM_CHAN_OPEN      ; the upper screen
        ld hl,test_title
        call print_text
        ld a,1                  ; the lines one bit at a time, D0 first
        ld (test_line),a
tt_line:
        ld hl,test_pins_text
        call print_text
        ld a,(test_line)
        call print_pins
        ld hl,test_bit_text
        call print_text
        ld a,(test_line)
        call line_number
        add a,'0'
        call print_byte
        ld hl,test_colon_text
        call print_text
        call classify_line
        call print_text
        ld a,(test_line)
        add a,a
        ld (test_line),a
        cp 0x20
        jr nz,tt_line
        ld a,(test_bad)
        and a
        jp z,done
        ld a,REPORT_DEVICE
        jp report

; What the line whose bit is (test_line) did: HL its text; a line found wrong
; is noted in test_bad, and one that follows another is named after "as".
classify_line:
        ld a,(test_line)
        ld d,a
        ld e,d                  ; its own value
        ld b,0
        call follows
        ld hl,test_ok_text
        ret z
        ld a,1
        ld (test_bad),a
        ld e,0                  ; always 0
        call follows
        ld hl,test_zero_text
        ret z
        ld b,d                  ; always 1
        call follows
        ld hl,test_one_text
        ret z
        ld b,0
        ld e,1
cl_other:                       ; another line's value
        ld a,e
        cp d
        jr z,cl_skip
        call follows
        jr z,cl_as
cl_skip:
        sla e
        bit 5,e
        jr z,cl_other
        ld hl,test_wrong_text
        ret
cl_as:
        push de
        ld hl,test_as_text
        call print_text
        pop de
        ld a,e
        call print_pins
        ld hl,test_end_text
        ret

; Z when, for every value written, the read's bit D equals the value's bit
; E (none when E is 0) XOR the bit of B. Uses A, C, HL.
follows:
        ld hl,test_reads
        ld c,0
fo_next:
        ld a,c
        and e
        jr z,fo_expected
        ld a,d
fo_expected:
        xor b
        xor (hl)
        and d
        ret nz
        inc hl
        inc c
        ld a,c
        cp TEST_VALUES
        jr nz,fo_next
        xor a
        ret

; The number 0-4 of the line whose bit is A, in A and C.
line_number:
        ld c,-1
ln_shift:
        inc c
        rrca
        jr nc,ln_shift
        ld a,c
        ret

; Prints the PC pins of the line whose bit is A (" 4-12").
print_pins:
        call line_number
        add a,a
        ld e,a
        add a,a
        add a,e                 ; six bytes a name
        ld e,a
        ld d,0
        ld hl,test_pins
        add hl,de
        jp print_text

test_pins:
        db " 2-15", 0, " 3-13", 0, " 4-12", 0, " 5-10", 0, " 6-11", 0
test_title:
        db 0x0D, "Loopback plug test", 0
test_pins_text:
        db 0x0D, "pins", 0
test_bit_text:
        db " (D", 0
test_colon_text:
        db "): ", 0
test_ok_text:
        db "ok", 0
test_zero_text:
        db "always 0", 0
test_one_text:
        db "always 1", 0
test_as_text:
        db "as pins", 0
test_end_text:
        db 0
test_wrong_text:
        db "wrong", 0

test_line:      db 0            ; the bit of the line being shown
test_bad:       db 0            ; a line was not ok
test_reads:     ds TEST_VALUES  ; what came back for each value written
