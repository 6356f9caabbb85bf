; jyndemo: a drifting checkerboard, a face the player steers, and a little tune.
;
;   d-pad   moves the face
;   A       gives the face its next colour (four of them)
;   B       reverses the direction the background drifts in
;
; Runs on plain and Color machines; on a Color machine the background is drawn
; in four coloured bands and the text line in its own palette.

	.include "hardware.inc"

; Work RAM. The variables live at fixed addresses so that they can be read from
; outside (a debugger, or the emulator's tests) while the demo runs.
OAM_SHADOW  = 0xC000	; 160 bytes copied to the sprite table every frame
SPRITE_X    = 0xC100	; face's left edge on screen, 0..144
SPRITE_Y    = 0xC101	; face's top edge on screen, 0..120
FACE_COLOUR = 0xC102	; 0..3
SCROLL_DIR  = 0xC103	; 0x01 or 0xFF: the background drift, per frame
PAD         = 0xC104	; held this frame: bit 0 A, 1 B, 2 Select, 3 Start,
			;   4 Right, 5 Left, 6 Up, 7 Down
PAD_PREV    = 0xC105	; held the frame before
SCROLL_X    = 0xC106
SCROLL_Y    = 0xC107
FRAME       = 0xC108	; counts frames
FRAME_DONE  = 0xC109	; set by the vertical-blank handler, cleared by the main loop
TUNE_STEP   = 0xC10A	; position in the tune, 0..TUNE_LENGTH-1
TUNE_WAIT   = 0xC10B	; frames left until the next step
IS_COLOR    = 0xC10C	; 1 on a Color machine
VARS_END    = 0xC110

HRAM_DMA    = 0xFF80	; the sprite-table copy routine runs from here

START_X     = 72
START_Y     = 56
MAX_X       = 144	; 160 - 16
MAX_Y       = 120	; 144 - 8 (text line) - 16

TILE_DIAMOND = 1
TILE_CROSS   = 2
TILE_FACE    = 3	; four tiles: top left, top right, bottom left, bottom right

TUNE_TEMPO  = 8		; frames per step
TUNE_LENGTH = 32	; steps, a power of two

LCDC_ON     = 0xF3	; LCD on, window map 9C00 and window on, tiles at 8000,
			; background map 9800, 8x8 sprites on, background on

	.area	ROM (ABS)

; Interrupt vectors: only the vertical blank is enabled.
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
	.ascii	"JYNDEMO"			; title, padded with zeros
	.db	0, 0, 0, 0, 0, 0, 0, 0
	.db	0x80				; 0x143: plain and Color
	.db	0x00, 0x00			; new licensee code
	.db	0x00				; 0x146: no Super Game Boy functions
	.db	0x00				; 0x147: ROM only
	.db	0x00				; 0x148: 32 KB
	.db	0x00				; 0x149: no cartridge RAM
	.db	0x01				; destination: outside Japan
	.db	0x00				; old licensee code
	.db	0x00				; version
	.db	0x00				; 0x14D: header checksum (fixheader)
	.db	0x00, 0x00			; 0x14E: global checksum (fixheader)

	.org	0x150
	.include "common.s"

start:
	di
	ld	sp, #0xE000
	ld	d, a			; 0x11 at power-on means a Color machine

	ld	hl, #OAM_SHADOW		; clear the sprite shadow and the variables
	ld	bc, #(VARS_END - OAM_SHADOW)
	ld	e, #0
	call	fill
	ld	a, d
	cp	#0x11
	jr	nz, 1$
	ld	a, #1
	ld	(IS_COLOR), a
1$:
	call	lcd_off

	; Sound on, both pulse channels to both speakers, no sweep.
	ld	a, #0x80
	ldh	(NR52), a
	ld	a, #0x77
	ldh	(NR50), a
	ld	a, #0xFF
	ldh	(NR51), a
	xor	a
	ldh	(NR10), a

	; Tiles: 0 empty, the checkerboard pair, the face, the font.
	ld	hl, #0x8000
	ld	bc, #0x2000
	ld	e, #0
	call	fill
	ld	hl, #pattern_tiles
	ld	de, #(0x8000 + TILE_DIAMOND * 16)
	ld	bc, #(pattern_tiles_end - pattern_tiles)
	call	copy
	ld	hl, #face_tiles
	ld	de, #(0x8000 + TILE_FACE * 16)
	ld	bc, #(face_tiles_end - face_tiles)
	call	copy
	ld	hl, #font
	ld	de, #(0x8000 + FONT_TILE * 16)
	ld	c, #(font_end - font)
	call	copy_font

	; Background map: diamonds and crosses in a checkerboard over all 32 x 32 cells.
	ld	hl, #0x9800
	ld	d, #0			; row
2$:	ld	e, #0			; column
3$:	ld	a, d
	xor	e
	and	#1
	add	a, #TILE_DIAMOND
	ld	(hl+), a
	inc	e
	ld	a, e
	cp	#32
	jr	nz, 3$
	inc	d
	ld	a, d
	cp	#32
	jr	nz, 2$

	; The window is one line of text along the bottom of the screen.
	ld	hl, #title_text
	ld	de, #(0x9C00 + 5)
	call	write_text
	ld	a, #136
	ldh	(WY), a
	ld	a, #7
	ldh	(WX), a

	; Plain-machine shades; OBP1 is the face's second look.
	ld	a, #0xE4
	ldh	(BGP), a
	ldh	(OBP0), a
	ld	a, #0xD8
	ldh	(OBP1), a

	ld	a, (IS_COLOR)
	or	a
	call	nz, color_setup

	; Sprite-table copy routine into high RAM.
	ld	hl, #dma_routine
	ld	de, #HRAM_DMA
	ld	bc, #(dma_routine_end - dma_routine)
	call	copy

	ld	a, #START_X
	ld	(SPRITE_X), a
	ld	a, #START_Y
	ld	(SPRITE_Y), a
	ld	a, #1
	ld	(SCROLL_DIR), a
	ld	(TUNE_WAIT), a
	call	build_oam
	call	HRAM_DMA

	xor	a
	ldh	(SCX), a
	ldh	(SCY), a
	ld	a, #LCDC_ON
	ldh	(LCDC), a
	xor	a
	ldh	(IF), a
	ld	a, #IE_VBLANK
	ldh	(IE), a
	ei

; One pass per frame: wait for the vertical blank, then read the pad and get the
; next frame's sprites and scroll ready for the handler to show.
main:
	halt
	nop
	ld	a, (FRAME_DONE)
	or	a
	jr	z, main
	xor	a
	ld	(FRAME_DONE), a
	call	read_pad
	call	update
	call	build_oam
	jr	main

; Color machine only: coloured bands on the background, the text line in a
; palette of its own, and the palettes themselves.
color_setup:
	ld	a, #1
	ldh	(VBK), a
	ld	hl, #0x9800		; attributes: background palette per pair of rows
	ld	d, #0
1$:	ld	a, d
	srl	a
	and	#3
	ld	e, a
	ld	b, #32
2$:	ld	a, e
	ld	(hl+), a
	dec	b
	jr	nz, 2$
	inc	d
	ld	a, d
	cp	#32
	jr	nz, 1$
	ld	hl, #0x9C00		; the window's first row uses palette 4
	ld	bc, #32
	ld	e, #4
	call	fill
	xor	a
	ldh	(VBK), a

	ld	hl, #bg_palettes
	ld	b, #(bg_palettes_end - bg_palettes)
	ld	c, #BCPS
	call	set_color_palettes
	ld	hl, #obj_palettes
	ld	b, #(obj_palettes_end - obj_palettes)
	ld	c, #OCPS
	call	set_color_palettes
	ret

; Reads the pad into PAD (1 = held), keeping the previous frame's in PAD_PREV.
read_pad:
	ld	a, (PAD)
	ld	(PAD_PREV), a
	ld	a, #0x20		; select the direction keys
	ldh	(P1), a
	ldh	a, (P1)
	ldh	a, (P1)			; read twice to let the lines settle
	cpl
	and	#0x0F
	swap	a
	ld	b, a
	ld	a, #0x10		; select the buttons
	ldh	(P1), a
	ldh	a, (P1)
	ldh	a, (P1)
	ldh	a, (P1)
	ldh	a, (P1)
	cpl
	and	#0x0F
	or	b
	ld	(PAD), a
	ld	a, #0x30		; deselect both
	ldh	(P1), a
	ret

; Moves the face with the d-pad, reacts to newly pressed A and B, and drifts
; the background: one pixel across every frame and one down every other frame.
update:
	ld	a, (PAD)
	ld	b, a
	bit	4, b			; right
	jr	z, 1$
	ld	a, (SPRITE_X)
	cp	#MAX_X
	jr	nc, 1$
	inc	a
	ld	(SPRITE_X), a
1$:	bit	5, b			; left
	jr	z, 2$
	ld	a, (SPRITE_X)
	or	a
	jr	z, 2$
	dec	a
	ld	(SPRITE_X), a
2$:	bit	6, b			; up
	jr	z, 3$
	ld	a, (SPRITE_Y)
	or	a
	jr	z, 3$
	dec	a
	ld	(SPRITE_Y), a
3$:	bit	7, b			; down
	jr	z, 4$
	ld	a, (SPRITE_Y)
	cp	#MAX_Y
	jr	nc, 4$
	inc	a
	ld	(SPRITE_Y), a
4$:	ld	a, (PAD_PREV)		; c = buttons pressed since last frame
	cpl
	and	b
	ld	c, a
	bit	0, c			; A: next colour
	jr	z, 5$
	ld	a, (FACE_COLOUR)
	inc	a
	and	#3
	ld	(FACE_COLOUR), a
5$:	bit	1, c			; B: drift the other way
	jr	z, 6$
	ld	a, (SCROLL_DIR)
	cpl
	inc	a
	ld	(SCROLL_DIR), a
6$:	ld	hl, #FRAME
	inc	(hl)
	ld	a, (SCROLL_DIR)
	ld	c, a
	ld	a, (SCROLL_X)
	add	a, c
	ld	(SCROLL_X), a
	ld	a, (FRAME)
	and	#1
	ret	z
	ld	a, (SCROLL_Y)
	add	a, c
	ld	(SCROLL_Y), a
	ret

; Writes the face's four sprites into the shadow table. Its colour picks the
; Color palette (attribute bits 0-2) and, on a plain machine, OBP0 or OBP1
; (attribute bit 4).
build_oam:
	ld	a, (FACE_COLOUR)
	ld	c, a
	and	#1
	swap	a
	or	c
	ld	c, a			; c = attributes
	ld	a, (SPRITE_Y)
	add	a, #16
	ld	d, a			; d = sprite y
	ld	a, (SPRITE_X)
	add	a, #8
	ld	e, a			; e = sprite x
	ld	b, #TILE_FACE
	ld	hl, #OAM_SHADOW
	call	put_sprite		; top left
	ld	a, e
	add	a, #8
	ld	e, a
	call	put_sprite		; top right
	ld	a, e
	sub	#8
	ld	e, a
	ld	a, d
	add	a, #8
	ld	d, a
	call	put_sprite		; bottom left
	ld	a, e
	add	a, #8
	ld	e, a
	; fall through: bottom right

; One sprite entry at hl: y = d, x = e, tile = b, attributes = c. Advances hl
; and b.
put_sprite:
	ld	a, d
	ld	(hl+), a
	ld	a, e
	ld	(hl+), a
	ld	a, b
	ld	(hl+), a
	ld	a, c
	ld	(hl+), a
	inc	b
	ret

; Copied to high RAM: starts the sprite-table copy from OAM_SHADOW and waits the
; 160 microseconds it takes (the CPU can only run from high RAM meanwhile).
dma_routine:
	ld	a, #>OAM_SHADOW
	ldh	(DMA), a
	ld	a, #40
1$:	dec	a
	jr	nz, 1$
	ret
dma_routine_end:

; Vertical blank: show the sprites and scroll prepared by the main loop, play
; the tune, and let the main loop run.
vblank:
	push	af
	push	bc
	push	de
	push	hl
	call	HRAM_DMA
	ld	a, (SCROLL_X)
	ldh	(SCX), a
	ld	a, (SCROLL_Y)
	ldh	(SCY), a
	call	play_tune
	ld	a, #1
	ld	(FRAME_DONE), a
	pop	hl
	pop	de
	pop	bc
	pop	af
	reti

; Every TUNE_TEMPO frames: strike the next melody note on pulse channel 1 and
; the next bass note on pulse channel 2 (0 = let the last note ring on).
play_tune:
	ld	hl, #TUNE_WAIT
	dec	(hl)
	ret	nz
	ld	(hl), #TUNE_TEMPO
	ld	a, (TUNE_STEP)
	ld	e, a
	inc	a
	and	#(TUNE_LENGTH - 1)
	ld	(TUNE_STEP), a
	ld	d, #0			; de = this step
	ld	hl, #tune_melody
	add	hl, de
	ld	a, (hl)
	or	a
	jr	z, 1$
	call	note_frequency
	ld	a, #0x80		; duty 50 %
	ldh	(NR11), a
	ld	a, #0xF3		; full volume, fading out
	ldh	(NR12), a
	ld	a, l
	ldh	(NR13), a
	ld	a, h
	or	#0x80			; start the note
	ldh	(NR14), a
1$:	ld	hl, #tune_bass
	add	hl, de
	ld	a, (hl)
	or	a
	ret	z
	call	note_frequency
	ld	a, #0x40		; duty 25 %
	ldh	(NR21), a
	ld	a, #0xA5		; softer, fading out slowly
	ldh	(NR22), a
	ld	a, l
	ldh	(NR23), a
	ld	a, h
	or	#0x80
	ldh	(NR24), a
	ret

; a = note number (1 = C3) -> hl = the channel's 11-bit frequency value. Keeps de.
note_frequency:
	dec	a
	add	a, a
	ld	c, a
	ld	b, #0
	ld	hl, #note_table
	add	hl, bc
	ld	a, (hl+)
	ld	h, (hl)
	ld	l, a
	ret

; Frequency values for C3..C6: 2048 - 131072 / Hz.
note_table:
	.dw	1046, 1102, 1155, 1205, 1253, 1297, 1339, 1379, 1417, 1452, 1486, 1517 ; C3..B3
	.dw	1547, 1575, 1602, 1627, 1650, 1673, 1694, 1714, 1732, 1750, 1767, 1783 ; C4..B4
	.dw	1798, 1812, 1825, 1837, 1849, 1860, 1871, 1881, 1890, 1899, 1907, 1915 ; C5..B5
	.dw	1923							       ; C6
C3 = 1
D3 = 3
F3 = 6
G3 = 8
A3 = 10
C4 = 13
D4 = 15
F4 = 18
G4 = 20
A4 = 22
B4 = 24
C5 = 25
D5 = 27
E5 = 29
F5 = 30
G5 = 32
A5 = 34
B5 = 36
C6 = 37
__ = 0			; rest: the last note rings on

tune_melody:
	.db	C5, E5, G5, E5,  F5, A5, C6, A5,  G5, B4, D5, G5,  C5, __, G4, __
	.db	E5, G5, C6, G5,  F5, A5, F5, D5,  G4, B4, D5, F5,  E5, __, C5, __
tune_bass:
	.db	C3, __, C4, __,  F3, __, F4, __,  G3, __, G4, __,  C3, __, G3, __
	.db	C3, __, C4, __,  F3, __, D3, __,  G3, __, G4, __,  C3, __, C4, __

title_text:
	.db	CH_J, CH_Y, CH_N, CH_DOT, CH_SPACE, CH_D, CH_E, CH_M, CH_O, 0xFF

; The face, 16 x 16 in four 8 x 8 tiles (colour 0 is see-through).
face_tiles:
	; top left
	.db	0x07, 0x07	; .....333
	.db	0x1F, 0x18	; ...33111
	.db	0x3F, 0x20	; ..311111
	.db	0x7F, 0x40	; .3111111
	.db	0x7F, 0x46	; .3111331
	.db	0xFF, 0x86	; 31111331
	.db	0xFF, 0x86	; 31111331
	.db	0xFF, 0x80	; 31111111
	; top right
	.db	0xE0, 0xE0	; 333.....
	.db	0xF8, 0x18	; 11133...
	.db	0xFC, 0x04	; 111113..
	.db	0xFE, 0x02	; 1111113.
	.db	0xFE, 0x62	; 1331113.
	.db	0xFD, 0x63	; 13311123
	.db	0xFD, 0x63	; 13311123
	.db	0xFD, 0x03	; 11111123
	; bottom left
	.db	0xFF, 0x80	; 31111111
	.db	0xFF, 0x90	; 31131111
	.db	0xFF, 0x88	; 31113111
	.db	0x7F, 0x47	; .3111333
	.db	0x7F, 0x40	; .3111111
	.db	0x3F, 0x20	; ..311111
	.db	0x18, 0x1F	; ...33222
	.db	0x07, 0x07	; .....333
	; bottom right
	.db	0xFD, 0x03	; 11111123
	.db	0xFD, 0x0B	; 11113123
	.db	0xFD, 0x13	; 11131123
	.db	0xFA, 0xE6	; 3331123.
	.db	0xF2, 0x0E	; 1111223.
	.db	0xC4, 0x3C	; 112223..
	.db	0x18, 0xF8	; 22233...
	.db	0xE0, 0xE0	; 333.....
face_tiles_end:

; Color palettes, four colours each.
bg_palettes:
	RGB	26, 29, 31		; 0: sky
	RGB	14, 20, 31
	RGB	6, 10, 24
	RGB	2, 3, 12
	RGB	24, 31, 22		; 1: meadow
	RGB	12, 26, 10
	RGB	4, 16, 6
	RGB	1, 6, 2
	RGB	28, 24, 31		; 2: heather
	RGB	21, 14, 30
	RGB	13, 6, 22
	RGB	5, 2, 10
	RGB	31, 29, 20		; 3: amber
	RGB	31, 21, 8
	RGB	22, 11, 2
	RGB	9, 4, 0
	RGB	3, 3, 9			; 4: the text line
	RGB	10, 10, 20
	RGB	20, 20, 28
	RGB	31, 31, 18
bg_palettes_end:
obj_palettes:
	RGB	0, 0, 0			; 0: yellow face
	RGB	31, 30, 8
	RGB	28, 18, 0
	RGB	4, 3, 2
	RGB	0, 0, 0			; 1: red face
	RGB	31, 14, 12
	RGB	24, 4, 4
	RGB	5, 0, 0
	RGB	0, 0, 0			; 2: green face
	RGB	14, 31, 14
	RGB	4, 22, 6
	RGB	0, 5, 0
	RGB	0, 0, 0			; 3: blue face
	RGB	16, 28, 31
	RGB	4, 16, 28
	RGB	0, 2, 8
obj_palettes_end:
