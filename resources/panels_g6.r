# Advanced Settings, tab 6 (Sorenson Video): panels 601-606, the Sorenson Video
# compressor's custom options. The media key field (style 0x4011: small font,
# label at the left, shown as dots) holds a secret kept with the setting.

resource 'MENU' 3602
    i16le 3602 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Scalability"
    pstring "30/15"
    u8 0 0 0 0
    pstring "30/20/10"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3604
    i16le 3604 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Corner"
    pstring "Top left"
    u8 0 0 0 0
    pstring "Top right"
    u8 0 0 0 0
    pstring "Bottom left"
    u8 0 0 0 0
    pstring "Bottom right"
    u8 0 0 0 0
    u8 0
end

resource 'PANl' 601 "Fastest Compression (lower quality)"
    i16be 0
    cstring "On: compresses fastest at a lower quality. Off: highest quality at normal speed."
    i16be 0
end

resource 'PANl' 602 "Temporal Scalability"
    i16be 0
    cstring "Lets a player drop frames in steps and keep playing smoothly."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 200 40 3602 1
    cstring "Frame rates a player can fall back to."
end

resource 'PANl' 603 "Media Key"
    i16be 0
    cstring "A key a player must know to play the movie."
    i16be 2
    i16be 5
    cstring "Key:"
    i16be 40 20 300 38 16401 0
    cstring "The key is kept with the setting and never shown."
    i16be 6
    cstring "The key is kept with the setting."
    i16be 0 42 300 58 1 0
    cstring ""
end

resource 'PANl' 604 "Sorenson Watermark"
    i16be 0
    cstring "Places a picture in a corner of every frame."
    i16be 9
    i16be 1
    cstring "Choose Image..."
    i16be 0 20 120 40 0 0
    cstring "The picture to place on the frames."
    i16be 6
    cstring "Image:"
    i16be 130 22 180 38 1 0
    cstring ""
    i16be 6
    cstring "(none)"
    i16be 182 22 420 38 1 0
    cstring ""
    i16be 6
    cstring "Corner:"
    i16be 0 48 60 64 1 0
    cstring ""
    i16be 4
    cstring ""
    i16be 62 46 182 66 3604 1
    cstring ""
    i16be 5
    cstring "Margin:"
    i16be 250 46 290 64 49 0
    cstring "Distance from the frame's edges, in pixels."
    i16be 6
    cstring "pixels"
    i16be 294 48 340 64 1 0
    cstring ""
    i16be 7
    cstring ""
    i16be 62 72 262 90 0 100
    cstring "How strongly the picture shows."
    i16be 6
    cstring "Strength:"
    i16be 0 74 60 90 1 0
    cstring ""
end

resource 'PANl' 605 "Smoothing"
    i16be 0
    cstring "Smooths the picture while compressing."
    i16be 0
end

resource 'PANl' 606 "Sorenson Compressor Options"
    i16be 1
    cstring "The compressor's own settings."
    i16be 1
    i16be 1
    cstring "Options..."
    i16be 0 20 100 40 0 0
    cstring "Shows the compressor's own settings."
end
