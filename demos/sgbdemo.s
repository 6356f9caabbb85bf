; sgbdemo: a Super Game Boy program. On a Super Game Boy it sends its own
; screen border (a gold frame around a night-blue pattern, with JYN in big
; letters above the picture) and colours the picture with two palettes: the
; upper half in blues, the lower half in reds. The picture itself is a
; checkerboard drifting sideways with a line of text beneath.
;
; On a plain machine it shows the picture in grey; on a Color machine it sets
; the same two palettes through the Color palette ports.

	.include "hardware.inc"

SGB_FOUND  = 0xC100	; 1 when a Super Game Boy answered
IS_COLOR   = 0xC101	; 1 on a Color machine
SCROLL_X   = 0xC102	; the drift, one pixel a frame
VARS_END   = 0xC110

TILE_DIAMOND = 1
TILE_CROSS   = 2

LCDC_TRANSFER = 0x91	; LCD on, tiles at 8000, map 9800, background only
LCDC_ON       = 0xF1	; the same plus the window (map 9C00)

; Map entry bits of the border: palette 4 (the first border palette) and mirrors.
B_PAL   = 0x10
B_HFLIP = 0x40
B_VFLIP = 0x80

	.area	ROM (ABS)

	.org	0x40
	jp	vblank
	.org	0x48
	reti
	.org	0x50
	reti
	.org	0x58
	reti
	.org	0x60
	reti

; Cartridge header.
	.org	0x100
	nop
	jp	start
	CART_LOGO
	.ascii	"SGBDEMO"			; title, padded with zeros
	.db	0, 0, 0, 0, 0, 0, 0, 0
	.db	0x80				; 0x143: plain and Color
	.db	0x00, 0x00			; new licensee code
	.db	0x03				; 0x146: Super Game Boy functions
	.db	0x00				; 0x147: ROM only
	.db	0x00				; 0x148: 32 KB
	.db	0x00				; 0x149: no cartridge RAM
	.db	0x01				; destination: outside Japan
	.db	0x33				; 0x14B: the Super Game Boy wants 0x33 here
	.db	0x00				; version
	.db	0x00				; 0x14D: header checksum (fixheader)
	.db	0x00, 0x00			; 0x14E: global checksum (fixheader)

	.org	0x150
	.include "common.s"

start:
	di
	ld	sp, #0xE000
	ld	d, a			; 0x11 at power-on means a Color machine
	ld	hl, #SGB_FOUND
	ld	bc, #(VARS_END - SGB_FOUND)
	ld	e, #0
	call	fill
	ld	a, d
	cp	#0x11
	jr	nz, 1$
	ld	a, #1
	ld	(IS_COLOR), a
1$:
	; The Super Game Boy only listens a few frames after power-on.
	ld	b, #8
	call	wait_frames
	call	detect_sgb
	ld	a, (SGB_FOUND)
	or	a
	jr	z, 2$
	ld	hl, #packet_mask_black	; hide the transfer screens
	call	send_packet_and_wait
	ld	hl, #packet_pal01	; the picture's colours, ready for later
	call	send_packet_and_wait
	ld	hl, #packet_attr_blk
	call	send_packet_and_wait
	call	send_border_tiles
	call	send_border_map
2$:
	call	setup_picture
	ld	a, (SGB_FOUND)
	or	a
	jr	z, 3$
	ld	hl, #packet_mask_off	; show the picture soon after the border
	call	send_packet_and_wait
3$:
	xor	a
	ldh	(IF), a
	ld	a, #IE_VBLANK
	ldh	(IE), a
	ei
main:
	halt
	nop
	jr	main

; Vertical blank: drift the background one pixel.
vblank:
	push	af
	ld	a, (SCROLL_X)
	inc	a
	ld	(SCROLL_X), a
	ldh	(SCX), a
	pop	af
	reti

; Asks for two players and sees whether the pad port answers with a player
; number; a plain or Color machine always reads 0x0F there.
detect_sgb:
	ld	hl, #packet_two_players
	call	send_packet_and_wait
	ld	a, #0x30
	ldh	(P1), a
	ldh	a, (P1)
	and	#0x0F
	cp	#0x0F
	jr	nz, 1$
	ld	a, #0x20		; one read cycle moves to the next player
	ldh	(P1), a
	ld	a, #0x10
	ldh	(P1), a
	ld	a, #0x30
	ldh	(P1), a
	ldh	a, (P1)
	and	#0x0F
	cp	#0x0F
	ret	z
1$:	ld	a, #1
	ld	(SGB_FOUND), a
	ld	hl, #packet_one_player
	jp	send_packet_and_wait

; Sends the 16-byte packet at hl over the pad port, one bit per pair of writes:
; a reset pulse, 128 bits least significant first, then a zero stop bit.
send_packet:
	xor	a			; reset pulse
	ldh	(P1), a
	ld	a, #0x30
	ldh	(P1), a
	ld	b, #16
1$:	ld	e, (hl)
	inc	hl
	ld	d, #8
2$:	srl	e
	ld	a, #0x10		; a one bit
	jr	c, 3$
	ld	a, #0x20		; a zero bit
3$:	ldh	(P1), a
	ld	a, #0x30
	ldh	(P1), a
	dec	d
	jr	nz, 2$
	dec	b
	jr	nz, 1$
	ld	a, #0x20		; stop bit
	ldh	(P1), a
	ld	a, #0x30
	ldh	(P1), a
	ret

; Sends a packet and gives the Super Game Boy four frames to act on it.
send_packet_and_wait:
	call	send_packet
	ld	b, #4
	jp	wait_frames

; Screens for the transfers show the first 4 KB of tile memory in order: cell
; (row, column) holds tile row * 20 + column, read from 8000. Then the packet at
; hl is sent while that screen is up.
show_transfer_screen:
	push	hl
	ld	hl, #0x9800
	ld	d, #0			; tile number
	ld	c, #13			; 13 rows of 20 cover 256 tiles
1$:	ld	b, #20
2$:	ld	a, d
	ld	(hl+), a
	inc	d
	dec	b
	jr	nz, 2$
	ld	a, l			; skip the 12 map cells beyond the screen
	add	a, #12
	ld	l, a
	jr	nc, 3$
	inc	h
3$:	dec	c
	jr	nz, 1$
	xor	a
	ldh	(SCX), a
	ldh	(SCY), a
	ld	a, #0xE4
	ldh	(BGP), a
	ld	a, #LCDC_TRANSFER
	ldh	(LCDC), a
	call	wait_frame
	pop	hl
	jp	send_packet_and_wait

; Border tiles: 128 tiles of 32 bytes fill the 4 KB of one CHR_TRN.
send_border_tiles:
	call	lcd_off
	ld	hl, #0x8000
	ld	bc, #0x1000
	ld	e, #0
	call	fill
	ld	hl, #border_tiles
	ld	de, #0x8000
	ld	bc, #(border_tiles_end - border_tiles)
	call	copy
	ld	hl, #packet_chr_trn
	jp	show_transfer_screen

; Border map and palettes, one PCT_TRN: 32 x 32 entries of two bytes (the
; bottom four rows are off screen), then the four border palettes at 0x800.
send_border_map:
	call	lcd_off
	ld	hl, #0x8000
	ld	bc, #0x1000
	ld	e, #0
	call	fill
	ld	hl, #border_rows
	ld	de, #0x8000
1$:	ld	a, (hl+)
	or	a
	jr	z, 2$
	push	hl
	call	border_entry
	ld	a, b
	ld	(de), a
	inc	de
	ld	a, c
	ld	(de), a
	inc	de
	pop	hl
	jr	1$
2$:	ld	hl, #border_palette
	ld	de, #0x8800
	ld	bc, #(border_palette_end - border_palette)
	call	copy
	ld	hl, #packet_pct_trn
	jp	show_transfer_screen

; a = a character of the border drawing -> b = tile number, c = the entry's
; high byte. The letters A..P are the pieces of the big letters (tiles 8..23);
; other characters are looked up in border_key.
border_entry:
	cp	#'A
	jr	c, 1$
	cp	#'P + 1
	jr	nc, 1$
	sub	#('A - 8)
	ld	b, a
	ld	c, #B_PAL
	ret
1$:	ld	c, a
	ld	hl, #border_key
2$:	ld	a, (hl+)
	or	a
	jr	z, 3$			; not in the key: the pattern
	cp	c
	jr	z, 4$
	inc	hl
	inc	hl
	jr	2$
3$:	ld	b, #0
	ld	c, #B_PAL
	ret
4$:	ld	a, (hl+)
	ld	b, a
	ld	c, (hl)
	ret

; The game picture: the checkerboard, a text line in the window, and the Color
; palettes when on a Color machine.
setup_picture:
	call	lcd_off
	ld	hl, #0x8000
	ld	bc, #0x2000
	ld	e, #0
	call	fill
	ld	hl, #pattern_tiles
	ld	de, #(0x8000 + TILE_DIAMOND * 16)
	ld	bc, #(pattern_tiles_end - pattern_tiles)
	call	copy
	ld	hl, #font
	ld	de, #(0x8000 + FONT_TILE * 16)
	ld	c, #(font_end - font)
	call	copy_font
	ld	hl, #0x9800
	ld	d, #0			; row
1$:	ld	e, #0			; column
2$:	ld	a, d
	xor	e
	and	#1
	add	a, #TILE_DIAMOND
	ld	(hl+), a
	inc	e
	ld	a, e
	cp	#32
	jr	nz, 2$
	inc	d
	ld	a, d
	cp	#32
	jr	nz, 1$
	ld	hl, #title_text
	ld	de, #(0x9C00 + 3)
	call	write_text
	ld	a, #136
	ldh	(WY), a
	ld	a, #7
	ldh	(WX), a
	xor	a
	ldh	(SCX), a
	ldh	(SCY), a
	ld	a, #0xE4
	ldh	(BGP), a
	ld	a, (IS_COLOR)
	or	a
	jr	z, 5$
	; Color: palette 0 above, palette 1 for rows 9..17 and the text line, as
	; the Super Game Boy attribute block does.
	ld	a, #1
	ldh	(VBK), a
	ld	hl, #(0x9800 + 9 * 32)
	ld	bc, #(23 * 32)
	ld	e, #1
	call	fill
	ld	hl, #0x9C00
	ld	bc, #32
	ld	e, #1
	call	fill
	xor	a
	ldh	(VBK), a
	ld	hl, #color_palettes
	ld	b, #(color_palettes_end - color_palettes)
	ld	c, #BCPS
	call	set_color_palettes
5$:	ld	a, #LCDC_ON
	ldh	(LCDC), a
	ret

title_text:
	.db	CH_J, CH_Y, CH_N, CH_DOT, CH_SPACE, CH_S, CH_G, CH_B, CH_SPACE
	.db	CH_D, CH_E, CH_M, CH_O, 0xFF

; Packets: the first byte is the command number times 8 plus the packet count.
packet_two_players:			; MLT_REQ: two players
	.db	(0x11 << 3) | 1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
packet_one_player:			; MLT_REQ: one player
	.db	(0x11 << 3) | 1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
packet_mask_black:			; MASK_EN: black screen
	.db	(0x17 << 3) | 1, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
packet_mask_off:			; MASK_EN: show the picture
	.db	(0x17 << 3) | 1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
packet_chr_trn:				; CHR_TRN: border tiles 0..127
	.db	(0x13 << 3) | 1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
packet_pct_trn:				; PCT_TRN: border map and palettes
	.db	(0x14 << 3) | 1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
packet_pal01:				; PAL01: the picture's palettes 0 and 1
	.db	(0x00 << 3) | 1
	RGB	31, 30, 24		; colour 0 of every palette: cream
	RGB	20, 24, 31		; palette 0: blues
	RGB	8, 12, 26
	RGB	2, 2, 10
	RGB	31, 20, 16		; palette 1: reds
	RGB	24, 8, 6
	RGB	8, 2, 2
	.db	0
packet_attr_blk:			; ATTR_BLK: rows 9..17 take palette 1
	.db	(0x04 << 3) | 1, 1
	.db	0x01, 0x01, 0, 9, 19, 17	; inside the block, palette 1, x1 y1 x2 y2
	.db	0, 0, 0, 0, 0, 0, 0, 0

; The same two palettes for a Color machine.
color_palettes:
	RGB	31, 30, 24
	RGB	20, 24, 31
	RGB	8, 12, 26
	RGB	2, 2, 10
	RGB	31, 30, 24
	RGB	31, 20, 16
	RGB	24, 8, 6
	RGB	8, 2, 2
color_palettes_end:

; The border's colours: its palette 4, sixteen colours (colour 0 shows as white).
border_palette:
	RGB	31, 31, 31		;  0
	RGB	3, 4, 12		;  1 night blue
	RGB	8, 10, 22		;  2 lighter blue
	RGB	10, 6, 2		;  3 frame, dark
	RGB	22, 16, 4		;  4 frame
	RGB	31, 27, 12		;  5 frame, highlight
	RGB	1, 1, 4			;  6 shadow
	RGB	16, 18, 26		;  7 inner ring
	RGB	31, 31, 16		;  8 letters, top
	RGB	31, 26, 6		;  9
	RGB	31, 18, 2		; 10
	RGB	26, 10, 2		; 11 letters, bottom
	RGB	0, 0, 0			; 12
	RGB	14, 16, 30		; 13 sparkle
	RGB	0, 0, 0			; 14
	RGB	0, 0, 0			; 15
border_palette_end:

; What each character of the border drawing stands for: character, tile, and
; the high byte of the map entry (palette 4, mirrors).
border_key:
	.db	'.,  0, B_PAL			; the pattern
	.db	' ,  7, B_PAL			; behind the game picture
	.db	'[,  1, B_PAL			; outer frame corners
	.db	'],  1, B_PAL | B_HFLIP
	.db	'{,  1, B_PAL | B_VFLIP
	.db	'},  1, B_PAL | B_HFLIP | B_VFLIP
	.db	'-,  2, B_PAL			; outer frame, top and bottom
	.db	'_,  2, B_PAL | B_VFLIP
	.db	'|,  3, B_PAL			; outer frame, left and right
	.db	'!,  3, B_PAL | B_HFLIP
	.db	'1,  4, B_PAL			; ring around the picture, corners
	.db	'2,  4, B_PAL | B_HFLIP
	.db	'3,  4, B_PAL | B_VFLIP
	.db	'4,  4, B_PAL | B_HFLIP | B_VFLIP
	.db	'=,  5, B_PAL			; ring, above and below
	.db	'~,  5, B_PAL | B_VFLIP
	.db	':,  6, B_PAL			; ring, left and right
	.db	';,  6, B_PAL | B_HFLIP
	.db	0

; The border, 32 x 28 tiles; the game picture shows through the blank middle.
; The big letters are drawn from 2 x 2 blocks of 4-pixel squares, one tile
; each; the piece for a tile is 'A' + its squares (1 top left, 2 top right,
; 4 bottom left, 8 bottom right). The letters, one square per character:
; ..................
; .#####.#...#.#...#
; ....#...#.#..##..#
; ....#....#...#.#.#
; .#..#....#...#..##
; ..##.....#...#...#
border_rows:
	.ascii	"[------------------------------]"
	.ascii	"|..........IMMIAIIAI...........!"
	.ascii	"|..........AAFAJBKJK...........!"
	.ascii	"|..........CMBAKAKAL...........!"
	.ascii	"|....1====================2....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....:                    ;....!"
	.ascii	"|....3~~~~~~~~~~~~~~~~~~~~4....!"
	.ascii	"|..............................!"
	.ascii	"|..............................!"
	.ascii	"|..............................!"
	.ascii	"{______________________________}"
	.db	0
border_rows_end:
	.if	(border_rows_end - border_rows) - (28 * 32 + 1)
	.error	1			; every row must be 32 characters
	.endif

; Border tiles, 4 bits a pixel: rows of planes 0 and 1, then rows of planes 2
; and 3. The art shows each pixel's colour number in hexadecimal.
border_tiles:
	; 0: fill
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 111DD111
	.db	0xE7, 0x18	; 11D22D11
	.db	0xE7, 0x18	; 11D22D11
	.db	0xFF, 0x00	; 111DD111
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 11111111
	.db	0x00, 0x00
	.db	0x00, 0x00
	.db	0x18, 0x18
	.db	0x24, 0x24
	.db	0x24, 0x24
	.db	0x18, 0x18
	.db	0x00, 0x00
	.db	0x00, 0x00
	; 1: outer frame corner
	.db	0xFF, 0xFF	; 33333333
	.db	0xFF, 0x80	; 35555555
	.db	0xC0, 0x80	; 35444444
	.db	0xC0, 0x80	; 35444444
	.db	0xC0, 0x80	; 35444444
	.db	0xC0, 0x80	; 35444444
	.db	0xC3, 0x83	; 35444433
	.db	0xC2, 0x83	; 35444436
	.db	0x00, 0x00
	.db	0x7F, 0x00
	.db	0x7F, 0x00
	.db	0x7F, 0x00
	.db	0x7F, 0x00
	.db	0x7F, 0x00
	.db	0x7C, 0x00
	.db	0x7D, 0x00
	; 2: outer frame edge, across
	.db	0xFF, 0xFF	; 33333333
	.db	0xFF, 0x00	; 55555555
	.db	0x00, 0x00	; 44444444
	.db	0x00, 0x00	; 44444444
	.db	0x00, 0x00	; 44444444
	.db	0x00, 0x00	; 44444444
	.db	0xFF, 0xFF	; 33333333
	.db	0x00, 0xFF	; 66666666
	.db	0x00, 0x00
	.db	0xFF, 0x00
	.db	0xFF, 0x00
	.db	0xFF, 0x00
	.db	0xFF, 0x00
	.db	0xFF, 0x00
	.db	0x00, 0x00
	.db	0xFF, 0x00
	; 3: outer frame edge, down
	.db	0xC2, 0x83	; 35444436
	.db	0xC2, 0x83	; 35444436
	.db	0xC2, 0x83	; 35444436
	.db	0xC2, 0x83	; 35444436
	.db	0xC2, 0x83	; 35444436
	.db	0xC2, 0x83	; 35444436
	.db	0xC2, 0x83	; 35444436
	.db	0xC2, 0x83	; 35444436
	.db	0x7D, 0x00
	.db	0x7D, 0x00
	.db	0x7D, 0x00
	.db	0x7D, 0x00
	.db	0x7D, 0x00
	.db	0x7D, 0x00
	.db	0x7D, 0x00
	.db	0x7D, 0x00
	; 4: inner ring corner
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 111DD111
	.db	0xE7, 0x18	; 11D22D11
	.db	0xEF, 0x1F	; 11D27777
	.db	0xFF, 0x0F	; 111D7777
	.db	0xFC, 0x0F	; 11117766
	.db	0xFC, 0x0F	; 11117766
	.db	0x00, 0x00
	.db	0x00, 0x00
	.db	0x18, 0x18
	.db	0x24, 0x24
	.db	0x2F, 0x20
	.db	0x1F, 0x10
	.db	0x0F, 0x00
	.db	0x0F, 0x00
	; 5: inner ring edge, across
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 111DD111
	.db	0xE7, 0x18	; 11D22D11
	.db	0xFF, 0xFF	; 77777777
	.db	0xFF, 0xFF	; 77777777
	.db	0x00, 0xFF	; 66666666
	.db	0x00, 0xFF	; 66666666
	.db	0x00, 0x00
	.db	0x00, 0x00
	.db	0x18, 0x18
	.db	0x24, 0x24
	.db	0xFF, 0x00
	.db	0xFF, 0x00
	.db	0xFF, 0x00
	.db	0xFF, 0x00
	; 6: inner ring edge, down
	.db	0xFC, 0x0F	; 11117766
	.db	0xFC, 0x0F	; 11117766
	.db	0xFC, 0x0F	; 111D7766
	.db	0xEC, 0x1F	; 11D27766
	.db	0xEC, 0x1F	; 11D27766
	.db	0xFC, 0x0F	; 111D7766
	.db	0xFC, 0x0F	; 11117766
	.db	0xFC, 0x0F	; 11117766
	.db	0x0F, 0x00
	.db	0x0F, 0x00
	.db	0x1F, 0x10
	.db	0x2F, 0x20
	.db	0x2F, 0x20
	.db	0x1F, 0x10
	.db	0x0F, 0x00
	.db	0x0F, 0x00
	; 7: behind the game picture
	.db	0x00, 0x00	; 00000000
	.db	0x00, 0x00	; 00000000
	.db	0x00, 0x00	; 00000000
	.db	0x00, 0x00	; 00000000
	.db	0x00, 0x00	; 00000000
	.db	0x00, 0x00	; 00000000
	.db	0x00, 0x00	; 00000000
	.db	0x00, 0x00	; 00000000
	.db	0x00, 0x00
	.db	0x00, 0x00
	.db	0x00, 0x00
	.db	0x00, 0x00
	.db	0x00, 0x00
	.db	0x00, 0x00
	.db	0x00, 0x00
	.db	0x00, 0x00
	; 8: letter piece ../..
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 111DD111
	.db	0xE7, 0x18	; 11D22D11
	.db	0xE7, 0x18	; 11D22D11
	.db	0xFF, 0x00	; 111DD111
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 11111111
	.db	0x00, 0x00
	.db	0x00, 0x00
	.db	0x18, 0x18
	.db	0x24, 0x24
	.db	0x24, 0x24
	.db	0x18, 0x18
	.db	0x00, 0x00
	.db	0x00, 0x00
	; 9: letter piece #./..
	.db	0x0F, 0x00	; 88881111
	.db	0x0F, 0x00	; 88881111
	.db	0xFF, 0x00	; 9999D111
	.db	0xF7, 0x08	; 99992D11
	.db	0xE7, 0x18	; 11D22D11
	.db	0xFF, 0x00	; 111DD111
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 11111111
	.db	0x00, 0xF0
	.db	0x00, 0xF0
	.db	0x08, 0xF8
	.db	0x04, 0xF4
	.db	0x24, 0x24
	.db	0x18, 0x18
	.db	0x00, 0x00
	.db	0x00, 0x00
	; 10: letter piece .#/..
	.db	0xF0, 0x00	; 11118888
	.db	0xF0, 0x00	; 11118888
	.db	0xFF, 0x00	; 111D9999
	.db	0xEF, 0x10	; 11D29999
	.db	0xE7, 0x18	; 11D22D11
	.db	0xFF, 0x00	; 111DD111
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 11111111
	.db	0x00, 0x0F
	.db	0x00, 0x0F
	.db	0x10, 0x1F
	.db	0x20, 0x2F
	.db	0x24, 0x24
	.db	0x18, 0x18
	.db	0x00, 0x00
	.db	0x00, 0x00
	; 11: letter piece ##/..
	.db	0x00, 0x00	; 88888888
	.db	0x00, 0x00	; 88888888
	.db	0xFF, 0x00	; 99999999
	.db	0xFF, 0x00	; 99999999
	.db	0xE7, 0x18	; 11D22D11
	.db	0xFF, 0x00	; 111DD111
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 11111111
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x24, 0x24
	.db	0x18, 0x18
	.db	0x00, 0x00
	.db	0x00, 0x00
	; 12: letter piece ../#.
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 111DD111
	.db	0xE7, 0x18	; 11D22D11
	.db	0x07, 0xF8	; AAAA2D11
	.db	0x0F, 0xF0	; AAAAD111
	.db	0xFF, 0xF0	; BBBB1111
	.db	0xFF, 0xF0	; BBBB1111
	.db	0x00, 0x00
	.db	0x00, 0x00
	.db	0x18, 0x18
	.db	0x24, 0x24
	.db	0x04, 0xF4
	.db	0x08, 0xF8
	.db	0x00, 0xF0
	.db	0x00, 0xF0
	; 13: letter piece #./#.
	.db	0x0F, 0x00	; 88881111
	.db	0x0F, 0x00	; 88881111
	.db	0xFF, 0x00	; 9999D111
	.db	0xF7, 0x08	; 99992D11
	.db	0x07, 0xF8	; AAAA2D11
	.db	0x0F, 0xF0	; AAAAD111
	.db	0xFF, 0xF0	; BBBB1111
	.db	0xFF, 0xF0	; BBBB1111
	.db	0x00, 0xF0
	.db	0x00, 0xF0
	.db	0x08, 0xF8
	.db	0x04, 0xF4
	.db	0x04, 0xF4
	.db	0x08, 0xF8
	.db	0x00, 0xF0
	.db	0x00, 0xF0
	; 14: letter piece .#/#.
	.db	0xF0, 0x00	; 11118888
	.db	0xF0, 0x00	; 11118888
	.db	0xFF, 0x00	; 111D9999
	.db	0xEF, 0x10	; 11D29999
	.db	0x07, 0xF8	; AAAA2D11
	.db	0x0F, 0xF0	; AAAAD111
	.db	0xFF, 0xF0	; BBBB1111
	.db	0xFF, 0xF0	; BBBB1111
	.db	0x00, 0x0F
	.db	0x00, 0x0F
	.db	0x10, 0x1F
	.db	0x20, 0x2F
	.db	0x04, 0xF4
	.db	0x08, 0xF8
	.db	0x00, 0xF0
	.db	0x00, 0xF0
	; 15: letter piece ##/#.
	.db	0x00, 0x00	; 88888888
	.db	0x00, 0x00	; 88888888
	.db	0xFF, 0x00	; 99999999
	.db	0xFF, 0x00	; 99999999
	.db	0x07, 0xF8	; AAAA2D11
	.db	0x0F, 0xF0	; AAAAD111
	.db	0xFF, 0xF0	; BBBB1111
	.db	0xFF, 0xF0	; BBBB1111
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x04, 0xF4
	.db	0x08, 0xF8
	.db	0x00, 0xF0
	.db	0x00, 0xF0
	; 16: letter piece ../.#
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 111DD111
	.db	0xE7, 0x18	; 11D22D11
	.db	0xE0, 0x1F	; 11D2AAAA
	.db	0xF0, 0x0F	; 111DAAAA
	.db	0xFF, 0x0F	; 1111BBBB
	.db	0xFF, 0x0F	; 1111BBBB
	.db	0x00, 0x00
	.db	0x00, 0x00
	.db	0x18, 0x18
	.db	0x24, 0x24
	.db	0x20, 0x2F
	.db	0x10, 0x1F
	.db	0x00, 0x0F
	.db	0x00, 0x0F
	; 17: letter piece #./.#
	.db	0x0F, 0x00	; 88881111
	.db	0x0F, 0x00	; 88881111
	.db	0xFF, 0x00	; 9999D111
	.db	0xF7, 0x08	; 99992D11
	.db	0xE0, 0x1F	; 11D2AAAA
	.db	0xF0, 0x0F	; 111DAAAA
	.db	0xFF, 0x0F	; 1111BBBB
	.db	0xFF, 0x0F	; 1111BBBB
	.db	0x00, 0xF0
	.db	0x00, 0xF0
	.db	0x08, 0xF8
	.db	0x04, 0xF4
	.db	0x20, 0x2F
	.db	0x10, 0x1F
	.db	0x00, 0x0F
	.db	0x00, 0x0F
	; 18: letter piece .#/.#
	.db	0xF0, 0x00	; 11118888
	.db	0xF0, 0x00	; 11118888
	.db	0xFF, 0x00	; 111D9999
	.db	0xEF, 0x10	; 11D29999
	.db	0xE0, 0x1F	; 11D2AAAA
	.db	0xF0, 0x0F	; 111DAAAA
	.db	0xFF, 0x0F	; 1111BBBB
	.db	0xFF, 0x0F	; 1111BBBB
	.db	0x00, 0x0F
	.db	0x00, 0x0F
	.db	0x10, 0x1F
	.db	0x20, 0x2F
	.db	0x20, 0x2F
	.db	0x10, 0x1F
	.db	0x00, 0x0F
	.db	0x00, 0x0F
	; 19: letter piece ##/.#
	.db	0x00, 0x00	; 88888888
	.db	0x00, 0x00	; 88888888
	.db	0xFF, 0x00	; 99999999
	.db	0xFF, 0x00	; 99999999
	.db	0xE0, 0x1F	; 11D2AAAA
	.db	0xF0, 0x0F	; 111DAAAA
	.db	0xFF, 0x0F	; 1111BBBB
	.db	0xFF, 0x0F	; 1111BBBB
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x20, 0x2F
	.db	0x10, 0x1F
	.db	0x00, 0x0F
	.db	0x00, 0x0F
	; 20: letter piece ../##
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 11111111
	.db	0xFF, 0x00	; 111DD111
	.db	0xE7, 0x18	; 11D22D11
	.db	0x00, 0xFF	; AAAAAAAA
	.db	0x00, 0xFF	; AAAAAAAA
	.db	0xFF, 0xFF	; BBBBBBBB
	.db	0xFF, 0xFF	; BBBBBBBB
	.db	0x00, 0x00
	.db	0x00, 0x00
	.db	0x18, 0x18
	.db	0x24, 0x24
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	; 21: letter piece #./##
	.db	0x0F, 0x00	; 88881111
	.db	0x0F, 0x00	; 88881111
	.db	0xFF, 0x00	; 9999D111
	.db	0xF7, 0x08	; 99992D11
	.db	0x00, 0xFF	; AAAAAAAA
	.db	0x00, 0xFF	; AAAAAAAA
	.db	0xFF, 0xFF	; BBBBBBBB
	.db	0xFF, 0xFF	; BBBBBBBB
	.db	0x00, 0xF0
	.db	0x00, 0xF0
	.db	0x08, 0xF8
	.db	0x04, 0xF4
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	; 22: letter piece .#/##
	.db	0xF0, 0x00	; 11118888
	.db	0xF0, 0x00	; 11118888
	.db	0xFF, 0x00	; 111D9999
	.db	0xEF, 0x10	; 11D29999
	.db	0x00, 0xFF	; AAAAAAAA
	.db	0x00, 0xFF	; AAAAAAAA
	.db	0xFF, 0xFF	; BBBBBBBB
	.db	0xFF, 0xFF	; BBBBBBBB
	.db	0x00, 0x0F
	.db	0x00, 0x0F
	.db	0x10, 0x1F
	.db	0x20, 0x2F
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	; 23: letter piece ##/##
	.db	0x00, 0x00	; 88888888
	.db	0x00, 0x00	; 88888888
	.db	0xFF, 0x00	; 99999999
	.db	0xFF, 0x00	; 99999999
	.db	0x00, 0xFF	; AAAAAAAA
	.db	0x00, 0xFF	; AAAAAAAA
	.db	0xFF, 0xFF	; BBBBBBBB
	.db	0xFF, 0xFF	; BBBBBBBB
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
	.db	0x00, 0xFF
border_tiles_end:
