# The URL link's sprite image: 5 x 5 pixels of 32-bit raw video, fully
# transparent, stretched over the whole frame by the sprite's matrix.
resource 'BrxS' 1 "URL link image data"
    hex 00000000 00000000 00000000 00000000 00000000
    hex 00000000 00000000 00000000 00000000 00000000
    hex 00000000 00000000 00000000 00000000 00000000
    hex 00000000 00000000 00000000 00000000 00000000
    hex 00000000 00000000 00000000 00000000 00000000
end

# Its image description, big-endian as the sprite's 'imda' atom carries it.
resource 'BrxS' 2 "URL link image description"
    i32be 86
    u32be 'raw '
    i32be 0
    i16be 0 0 0 0
    u32be 'appl'
    u32be 0 0x200
    i16be 5 5
    u32be 0x00480000 0x00480000
    i32be 100
    i16be 1
    hex 0000000000000000000000000000000000000000000000000000000000000000
    i16be 32 -1
end
