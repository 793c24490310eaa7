# Apply Aspect Correction with Shift held: the aspect dialog of the resource file
# (little-endian Toolbox records): presets in a pop-up, the ratio in item 5.

resource 'DLOG' 6060
    i16le 80 120 212 400
    i16le 1
    u8 1 0 0 0
    i32le 0
    i16le 6060
    pstring "Aspect Ratio"
end

resource 'CNTL' 6060
    i16le 50 14 70 270
    i16le 1
    u8 1 0
    i16le 0 6060 1008
    i32le 0
    pstring ""
end

resource 'MENU' 6060
    i16le 6060 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Aspect"
    pstring "1.0 (square pixels)"
    u8 0 0 0 0
    pstring "0.888885 (720 to 640 wide)"
    u8 0 0 0 0
    pstring "0.888885 (720 x 486 to 640)"
    u8 0 0 0 0
    pstring "1.066666 (720 to 768 wide)"
    u8 0 0 0 0
    pstring "1.3328 (4:3 to 16:9)"
    u8 0 0 0 0
    pstring "1.18472 (720 to 853 wide)"
    u8 0 0 0 0
    pstring "Custom"
    u8 0 0 0 0
    u8 0
end

resource 'DITL' 6060
    i16le 5
    u32le 0
    i16le 100 190 120 260
    u8 4
    pstring "OK"
    u32le 0
    i16le 100 110 120 180
    u8 4
    pstring "Cancel"
    u32le 0
    i16le 12 14 44 270
    u8 8
    pstring "The width of the source's pixels: a preset, or a factor typed below."
    u32le 0
    i16le 50 14 70 270
    u8 7 2
    i16le 6060
    u32le 0
    i16le 76 110 94 180
    u8 16
    pstring ""
    u32le 0
    i16le 77 14 93 104
    u8 8
    pstring "Width factor:"
    u8 0
end
