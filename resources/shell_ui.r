# The program's own small icon: the frame's and every child window's title bar.
resource 'cicn' 128 "AAAMAINICO"
    u32le 0
    u16le 0x8010
    i16le 0 0 16 16
    u16le 0 0
    u32le 0 0x00480000 0x00480000
    u16le 0 8 1 8
    u32le 0 0 0
    u32le 0
    u16le 2
    i16le 0 0 16 16
    u32le 0
    u16le 2
    i16le 0 0 16 16
    u32le 0
    hex 3ffc 7ffe ffff ffff ffff ffff ffff ffff
    hex ffff ffff ffff ffff ffff ffff 7ffe 3ffc
    hex 3ffc 7ffe ffff ffff ffff ffff ffff ffff
    hex ffff ffff ffff ffff ffff ffff 7ffe 3ffc
    u32le 0
    u16le 0
    u16le 2
    u16le 0 0xFFFF 0xFFFF 0xFFFF
    u16le 1 0x1A00 0x3A00 0x8C00
    u16le 2 0x4A00 0x9000 0xE200
    hex 00000101010101010101010101010000
    hex 00010101010101010101010101010100
    hex 01010001020202020202020201000101
    hex 01010101020202020202020201010101
    hex 01010001020200020202020201000101
    hex 01010101020200000202020201010101
    hex 01010001020200000002020201000101
    hex 01010101020200000000020201010101
    hex 01010001020200000000020201000101
    hex 01010101020200000002020201010101
    hex 01010001020200000202020201000101
    hex 01010101020200020202020201010101
    hex 01010001020202020202020201000101
    hex 01010101020202020202020201010101
    hex 00010101010101010101010101010100
    hex 00000101010101010101010101010000
end

# Window backgrounds, one per interface theme of the Preferences: 7000 + n the tile
# the windows are papered with, 7100 + n the larger buffer of the same pattern the
# settings windows draw from. Theme 0 has none and shows the plain grey.
resource 'PICT' 7001 "Brushed steel": pict "pictures/pattern_1_tile.png"
resource 'PICT' 7002 "Stone": pict "pictures/pattern_2_tile.png"
resource 'PICT' 7003 "Blue weave": pict "pictures/pattern_3_tile.png"
resource 'PICT' 7004 "Sand": pict "pictures/pattern_4_tile.png"
resource 'PICT' 7101 "Brushed steel buffer": pict "pictures/pattern_1_buffer.png"
resource 'PICT' 7102 "Stone buffer": pict "pictures/pattern_2_buffer.png"
resource 'PICT' 7103 "Blue weave buffer": pict "pictures/pattern_3_buffer.png"
resource 'PICT' 7104 "Sand buffer": pict "pictures/pattern_4_buffer.png"
