; SPDX-License-Identifier: GPL-3.0-or-later
; test_card: a small Spectrum program that draws a test card and then steps
; the border colour twice a second, on interrupts.
;
; The bitmap is a checkerboard of 8x8 squares. Each attribute cell takes its
; paper from its column (four columns to a colour, black to white), its ink
; from the paper's complement; the lower half of the screen is BRIGHT and its
; last row FLASHes. The sample snapshot is taken at the first HALT, once the
; card is drawn.

        org $8000

start:  di
        ld sp,$ff00
        ld hl,$4000             ; the bitmap, 6144 bytes
        ld de,$1800
pixels: ld a,l                  ; bit 5 of L is bit 3 of the pixel row
        rrca
        rrca
        rrca
        rrca
        rrca                    ; ... now in bit 0
        xor l                   ; bit 0 of L is bit 0 of the byte column
        and 1
        neg                     ; $00 or $FF: a whole square of paper or of ink
        ld (hl),a
        inc hl
        dec de
        ld a,d
        or e
        jr nz,pixels

        ld hl,$5800             ; the attributes, 24 rows of 32
        ld c,0                  ; C = row
attr_row:
        ld b,0                  ; B = column
attr_col:
        ld a,b
        and $1c                 ; column / 4, times 4
        add a,a                 ; the paper colour in bits 3-5
        ld e,a
        rrca
        rrca
        rrca                    ; the paper colour in bits 0-2
        cpl
        and 7                   ; ink: the paper's complement
        or e
        ld e,a
        ld a,c
        cp 12
        jr c,dim
        set 6,e                 ; BRIGHT in rows 12-23
dim:    cp 23
        jr nz,steady
        set 7,e                 ; FLASH in row 23
steady: ld (hl),e
        inc hl
        inc b
        ld a,b
        cp 32
        jr nz,attr_col
        inc c
        ld a,c
        cp 24
        jr nz,attr_row

        ld a,7                  ; white border
        out ($fe),a
        ld (border),a
        im 1
        ei
wait:   halt                    ; the snapshot's program counter
        ld hl,frames
        dec (hl)
        jr nz,wait
        ld (hl),25              ; half a second at 50 frames
        ld a,(border)
        inc a
        and 7
        ld (border),a
        out ($fe),a
        jr wait

frames: db 25
border: db 7
