; Routines, tiles and the font shared by the demos. Each demo includes this file
; into its code; nothing here touches the demo's own variables.

; Waits until the LCD is in its vertical blank (LY 144..153). Needs the LCD on.
wait_vblank:
	ldh	a, (LY)
	cp	#144
	jr	c, wait_vblank
	ret

; Waits for the start of the next vertical blank, so each call takes one frame.
wait_frame:
1$:	ldh	a, (LY)
	cp	#144
	jr	z, 1$
2$:	ldh	a, (LY)
	cp	#144
	jr	nz, 2$
	ret

; Waits b frames.
wait_frames:
	call	wait_frame
	dec	b
	jr	nz, wait_frames
	ret

; Switches the LCD off in the vertical blank (switching it off mid-picture is
; not allowed on the real machine). Video memory is then free to write.
lcd_off:
	ldh	a, (LCDC)
	bit	7, a
	ret	z
	call	wait_vblank
	xor	a
	ldh	(LCDC), a
	ret

; Copies bc bytes from hl to de.
copy:
	ld	a, b
	or	c
	ret	z
	ld	a, (hl+)
	ld	(de), a
	inc	de
	dec	bc
	jr	copy

; Fills bc bytes at hl with e.
fill:
	ld	a, b
	or	c
	ret	z
	ld	a, e
	ld	(hl+), a
	dec	bc
	jr	fill

; Copies c rows of 1-bit font pixels from hl to tiles at de, each row written
; to both bit planes, so the letters come out in colour 3 on colour 0.
copy_font:
	ld	a, (hl+)
	ld	(de), a
	inc	de
	ld	(de), a
	inc	de
	dec	c
	jr	nz, copy_font
	ret

; Copies tile numbers from hl to the map at de until the end marker 0xFF.
write_text:
	ld	a, (hl+)
	cp	#0xFF
	ret	z
	ld	(de), a
	inc	de
	jr	write_text

; Loads Color palettes: b bytes from hl through the port pair at c (BCPS or OCPS,
; the data port follows it), starting at palette 0 with auto-increment.
set_color_palettes:
	ld	a, #0x80
	ldh	(c), a
	inc	c
1$:	ld	a, (hl+)
	ldh	(c), a
	dec	b
	jr	nz, 1$
	ret

; Two background tiles, 16 bytes each, that tile the screen in a checkerboard.
pattern_tiles:
	; a diamond
	.db	0x18, 0x18	; ...33...
	.db	0x24, 0x3C	; ..3223..
	.db	0x5A, 0x66	; .321123.
	.db	0xA5, 0xC3	; 32100123
	.db	0xA5, 0xC3	; 32100123
	.db	0x5A, 0x66	; .321123.
	.db	0x24, 0x3C	; ..3223..
	.db	0x18, 0x18	; ...33...
	; a small cross on light grey
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 11111111
	.db	0xEF, 0x10	; 11121111
	.db	0xC7, 0x38	; 11222111
	.db	0xEF, 0x10	; 11121111
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 11111111
pattern_tiles_end:

; The font: 8 rows of 1-bit pixels per letter. FONT_TILE is the tile number the
; demo loads the first letter at; the letters follow in this order.
FONT_TILE = 0x20
CH_J   = FONT_TILE + 0
CH_Y   = FONT_TILE + 1
CH_N   = FONT_TILE + 2
CH_DOT = FONT_TILE + 3
CH_D   = FONT_TILE + 4
CH_E   = FONT_TILE + 5
CH_M   = FONT_TILE + 6
CH_O   = FONT_TILE + 7
CH_S   = FONT_TILE + 8
CH_G   = FONT_TILE + 9
CH_B   = FONT_TILE + 10
CH_SPACE = 0		; tile 0 is left empty
font:
	; J
	.db	0x1E	; ...####.
	.db	0x06	; .....##.
	.db	0x06	; .....##.
	.db	0x06	; .....##.
	.db	0x66	; .##..##.
	.db	0x66	; .##..##.
	.db	0x3C	; ..####..
	.db	0x00	; ........
	; Y
	.db	0x66	; .##..##.
	.db	0x66	; .##..##.
	.db	0x66	; .##..##.
	.db	0x3C	; ..####..
	.db	0x18	; ...##...
	.db	0x18	; ...##...
	.db	0x18	; ...##...
	.db	0x00	; ........
	; N
	.db	0x66	; .##..##.
	.db	0x76	; .###.##.
	.db	0x7E	; .######.
	.db	0x6E	; .##.###.
	.db	0x66	; .##..##.
	.db	0x66	; .##..##.
	.db	0x66	; .##..##.
	.db	0x00	; ........
	; .
	.db	0x00	; ........
	.db	0x00	; ........
	.db	0x00	; ........
	.db	0x00	; ........
	.db	0x00	; ........
	.db	0x18	; ...##...
	.db	0x18	; ...##...
	.db	0x00	; ........
	; D
	.db	0x78	; .####...
	.db	0x6C	; .##.##..
	.db	0x66	; .##..##.
	.db	0x66	; .##..##.
	.db	0x66	; .##..##.
	.db	0x6C	; .##.##..
	.db	0x78	; .####...
	.db	0x00	; ........
	; E
	.db	0x7E	; .######.
	.db	0x60	; .##.....
	.db	0x60	; .##.....
	.db	0x7C	; .#####..
	.db	0x60	; .##.....
	.db	0x60	; .##.....
	.db	0x7E	; .######.
	.db	0x00	; ........
	; M
	.db	0x63	; .##...##
	.db	0x77	; .###.###
	.db	0x7F	; .#######
	.db	0x6B	; .##.#.##
	.db	0x63	; .##...##
	.db	0x63	; .##...##
	.db	0x63	; .##...##
	.db	0x00	; ........
	; O
	.db	0x3C	; ..####..
	.db	0x66	; .##..##.
	.db	0x66	; .##..##.
	.db	0x66	; .##..##.
	.db	0x66	; .##..##.
	.db	0x66	; .##..##.
	.db	0x3C	; ..####..
	.db	0x00	; ........
	; S
	.db	0x3C	; ..####..
	.db	0x66	; .##..##.
	.db	0x60	; .##.....
	.db	0x3C	; ..####..
	.db	0x06	; .....##.
	.db	0x66	; .##..##.
	.db	0x3C	; ..####..
	.db	0x00	; ........
	; G
	.db	0x3C	; ..####..
	.db	0x66	; .##..##.
	.db	0x60	; .##.....
	.db	0x6E	; .##.###.
	.db	0x66	; .##..##.
	.db	0x66	; .##..##.
	.db	0x3E	; ..#####.
	.db	0x00	; ........
	; B
	.db	0x7C	; .#####..
	.db	0x66	; .##..##.
	.db	0x66	; .##..##.
	.db	0x7C	; .#####..
	.db	0x66	; .##..##.
	.db	0x66	; .##..##.
	.db	0x7C	; .#####..
	.db	0x00	; ........
font_end:
