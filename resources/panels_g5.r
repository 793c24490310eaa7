# Advanced Settings, tab 5 (video compression): panels 501-534 and the menus of
# their pop-ups. Words are big-endian: always-on, help, count, then per item:
# type, title, left top right bottom (from the panel's corner), two creation
# numbers (a pop-up's menu and style, a slider's range, a field's style), help.
# Tab 7 is laid out from these panels.

resource 'MENU' 3503
    i16le 3503 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Dither"
    pstring "None"
    u8 0 0 0 0
    pstring "Ordered"
    u8 0 0 0 0
    pstring "Error diffusion"
    u8 0 0 0 0
    pstring "Noise"
    u8 0 0 0 0
    pstring "Threshold"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3508
    i16le 3508 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "MPEG frame rate"
    pstring "23.976"
    u8 0 0 0 0
    pstring "24"
    u8 0 0 0 0
    pstring "25"
    u8 0 0 0 0
    pstring "29.97"
    u8 0 0 0 0
    pstring "30"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3509
    i16le 3509 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Key frames"
    pstring "Natural"
    u8 0 0 0 0
    pstring "Every n frames"
    u8 0 0 0 0
    pstring "Every frame"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3510
    i16le 3510 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Refresh"
    pstring "1.2 seconds"
    u8 0 0 0 0
    pstring "2.4 seconds"
    u8 0 0 0 0
    pstring "2.9 seconds"
    u8 0 0 0 0
    pstring "5.9 seconds"
    u8 0 0 0 0
    pstring "8.3 seconds"
    u8 0 0 0 0
    pstring "11.5 seconds"
    u8 0 0 0 0
    pstring "14.1 seconds"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3518
    i16le 3518 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Mode"
    pstring "Basic"
    u8 0 0 0 0
    pstring "Plus"
    u8 0 0 0 0
    pstring "Fixed"
    u8 0 0 0 0
    pstring "Super"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3519
    i16le 3519 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Limit"
    pstring "KBytes/sec"
    u8 0 0 0 0
    pstring "KBytes (file size)"
    u8 0 0 0 0
    pstring "MBytes (file size)"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3521
    i16le 3521 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Bit rate"
    pstring "Constant bit rate"
    u8 0 0 0 0
    pstring "Variable bit rate"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3522
    i16le 3522 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "MPEG quality"
    pstring "Faster (lower quality)"
    u8 0 0 0 0
    pstring "Standard"
    u8 0 0 0 0
    pstring "Slower (higher quality)"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3533
    i16le 3533 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "RealVideo"
    pstring "Normal motion"
    u8 0 0 0 0
    pstring "Smoothest motion"
    u8 0 0 0 0
    pstring "Sharpest image"
    u8 0 0 0 0
    pstring "Slide show"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3534
    i16le 3534 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Emphasis"
    pstring "Sound first"
    u8 0 0 0 0
    pstring "Video first"
    u8 0 0 0 0
    u8 0
end

resource 'PANl' 501 "Video Compression"
    i16be 1
    cstring ""
    i16be 0
end

resource 'PANl' 502 "Video Compressor"
    i16be 1
    cstring "The codec that compresses the video."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 250 40 0 1
    cstring "Chooses the video codec."
end

resource 'PANl' 503 "Colors"
    i16be 0
    cstring "The colour depth of the compressed video."
    i16be 7
    i16be 4
    cstring ""
    i16be 0 20 250 40 0 1
    cstring "The depths the codec takes."
    i16be 6
    cstring "Dither:"
    i16be 0 46 60 62 1 0
    cstring ""
    i16be 4
    cstring ""
    i16be 64 44 250 64 3503 1
    cstring "How colours are reduced to the depth."
    i16be 6
    cstring "Level:"
    i16be 0 72 60 88 1 0
    cstring ""
    i16be 5
    cstring ""
    i16be 64 70 114 88 49 0
    cstring ""
    i16be 6
    cstring "Amount:"
    i16be 0 72 60 88 1 0
    cstring ""
    i16be 5
    cstring ""
    i16be 64 70 114 88 49 0
    cstring ""
end

resource 'PANl' 504 "Quality"
    i16be 0
    cstring "The spatial quality of every frame."
    i16be 1
    i16be 7
    cstring "Quality"
    i16be 0 20 250 40 0 100
    cstring "Higher quality makes larger frames."
end

resource 'PANl' 505 "Temporal Quality"
    i16be 0
    cstring "The quality of the frames between key frames."
    i16be 1
    i16be 7
    cstring "Temporal quality"
    i16be 0 20 250 40 0 100
    cstring "Higher quality makes larger delta frames."
end

resource 'PANl' 506 "Avid Resolution"
    i16be 1
    cstring "The board resolution of the Avid codec."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 250 40 0 1
    cstring ""
end

resource 'PANl' 507 "Compression Tuning"
    i16be 0
    cstring "How the quality-search modes share the data rate."
    i16be 6
    i16be 7
    cstring "Key frame size"
    i16be 0 20 250 40 -100 100
    cstring "Larger key frames against larger delta frames."
    i16be 6
    cstring "Delta frames"
    i16be 0 44 100 58 1 0
    cstring ""
    i16be 6
    cstring "Key frames"
    i16be 160 44 250 58 1 0
    cstring ""
    i16be 7
    cstring "Balance"
    i16be 0 62 250 82 -100 100
    cstring "How the quality follows the difficulty of each frame."
    i16be 6
    cstring "Even"
    i16be 0 86 100 100 1 0
    cstring ""
    i16be 6
    cstring "Follows the frame"
    i16be 150 86 250 100 1 0
    cstring ""
end

resource 'PANl' 508 "Frame Rate"
    i16be 1
    cstring "Frames per second of the output."
    i16be 5
    i16be 5
    cstring "Frames per second:"
    i16be 120 20 180 38 81 0
    cstring "0 keeps the source's frame rate."
    i16be 4
    cstring ""
    i16be 186 19 276 39 0 1
    cstring "Common frame rates."
    i16be 6
    cstring ""
    i16be 0 0 0 0 1 0
    cstring ""
    i16be 3
    cstring "Fixed frame durations"
    i16be 0 44 200 60 0 1
    cstring "Every frame lasts as long as the rate says."
    i16be 4
    cstring ""
    i16be 0 20 250 40 3508 1
    cstring "The MPEG frame rate."
end

resource 'PANl' 509 "Key Frames"
    i16be 0
    cstring "How often a whole frame is stored."
    i16be 11
    i16be 4
    cstring ""
    i16be 0 20 160 40 3509 1
    cstring ""
    i16be 5
    cstring "Every"
    i16be 200 20 240 38 49 0
    cstring ""
    i16be 6
    cstring "frames"
    i16be 244 22 290 38 1 0
    cstring ""
    i16be 6
    cstring "Data-rate tolerance"
    i16be 0 46 140 62 1 0
    cstring ""
    i16be 7
    cstring ""
    i16be 0 64 250 84 0 100
    cstring "How far a frame may pass its share of the data rate."
    i16be 6
    cstring "Strict"
    i16be 0 86 80 100 1 0
    cstring ""
    i16be 6
    cstring "Loose"
    i16be 200 86 250 100 1 0
    cstring ""
    i16be 6
    cstring "Speed and quality"
    i16be 0 104 140 120 1 0
    cstring ""
    i16be 7
    cstring ""
    i16be 0 122 250 142 0 100
    cstring "Faster compression against better frames."
    i16be 6
    cstring "Faster"
    i16be 0 144 80 158 1 0
    cstring ""
    i16be 6
    cstring "Better"
    i16be 200 144 250 158 1 0
    cstring ""
end

resource 'PANl' 510 "Forced Refresh"
    i16be 0
    cstring "Refreshes the whole picture at intervals."
    i16be 4
    i16be 6
    cstring "Every"
    i16be 0 22 40 38 1 0
    cstring ""
    i16be 5
    cstring ""
    i16be 44 20 94 38 81 0
    cstring ""
    i16be 4
    cstring ""
    i16be 100 19 220 39 3510 1
    cstring ""
    i16be 6
    cstring "seconds"
    i16be 226 22 290 38 1 0
    cstring ""
end

resource 'PANl' 511 "Minimum Quality"
    i16be 0
    cstring "The lowest quality any frame gets."
    i16be 2
    i16be 7
    cstring "Minimum quality"
    i16be 0 20 250 40 0 100
    cstring ""
    i16be 3
    cstring "Drop frames that would go below it"
    i16be 0 44 250 60 0 1
    cstring ""
end

resource 'PANl' 512 "Video 12"
    i16be 1
    cstring ""
    i16be 0
end

resource 'PANl' 513 "Video 13"
    i16be 1
    cstring ""
    i16be 0
end

resource 'PANl' 514 "Video 14"
    i16be 1
    cstring ""
    i16be 0
end

resource 'PANl' 515 "Video 15"
    i16be 1
    cstring ""
    i16be 0
end

resource 'PANl' 516 "Video 16"
    i16be 1
    cstring ""
    i16be 0
end

resource 'PANl' 517 "Video 17"
    i16be 1
    cstring ""
    i16be 0
end

resource 'PANl' 518 "Limit Data Rate"
    i16be 0
    cstring "Compression mode and the data rate or file size to keep to."
    i16be 9
    i16be 4
    cstring ""
    i16be 0 20 120 40 3518 1
    cstring "Basic, Plus, Fixed or Super compression."
    i16be 5
    cstring "Limit to "
    i16be 80 46 140 64 81 0
    cstring "A rate, or a size of the whole file."
    i16be 4
    cstring ""
    i16be 144 45 290 65 3519 1
    cstring ""
    i16be 3
    cstring "Optimize peak rate"
    i16be 0 70 100 86 0 1
    cstring "Lets hard frames pass the average, up to a peak."
    i16be 5
    cstring "Peak:"
    i16be 180 70 230 88 81 0
    cstring ""
    i16be 6
    cstring "KBytes/sec"
    i16be 234 72 290 88 1 0
    cstring ""
    i16be 7
    cstring "Sorenson rate control"
    i16be 0 94 250 114 0 100
    cstring ""
    i16be 6
    cstring "Smooth"
    i16be 0 116 80 130 1 0
    cstring ""
    i16be 6
    cstring "Sharp"
    i16be 200 116 250 130 1 0
    cstring ""
end

resource 'PANl' 519 "Video Codec Options"
    i16be 1
    cstring "The codec's own options."
    i16be 1
    i16be 1
    cstring "Options..."
    i16be 0 20 120 40 0 1
    cstring "Opens the codec's options."
end

resource 'PANl' 520 "Key Frame Interval"
    i16be 0
    cstring "Frames between two key frames."
    i16be 3
    i16be 6
    cstring "Key frame every"
    i16be 0 22 100 38 1 0
    cstring ""
    i16be 5
    cstring ""
    i16be 104 20 160 38 49 0
    cstring ""
    i16be 6
    cstring "frames"
    i16be 164 22 220 38 1 0
    cstring ""
end

resource 'PANl' 521 "Video Data Rate"
    i16be 0
    cstring "The rate the compressed video keeps to."
    i16be 4
    i16be 5
    cstring "Data rate "
    i16be 80 20 140 38 81 0
    cstring ""
    i16be 4
    cstring ""
    i16be 144 19 290 39 3519 1
    cstring ""
    i16be 5
    cstring "Peak:"
    i16be 80 44 140 62 81 0
    cstring ""
    i16be 4
    cstring ""
    i16be 0 68 200 88 3521 1
    cstring "Constant or variable bit rate."
end

resource 'PANl' 522 "MPEG Quality"
    i16be 1
    cstring "Encoding speed against quality."
    i16be 4
    i16be 6
    cstring ""
    i16be 0 0 0 0 1 0
    cstring ""
    i16be 6
    cstring ""
    i16be 0 0 0 0 1 0
    cstring ""
    i16be 6
    cstring ""
    i16be 0 0 0 0 1 0
    cstring ""
    i16be 4
    cstring ""
    i16be 0 20 220 40 3522 1
    cstring ""
end

resource 'PANl' 523 "Group of Pictures"
    i16be 0
    cstring "Frames from one I frame to the next."
    i16be 2
    i16be 5
    cstring "I frame every"
    i16be 100 20 150 38 49 0
    cstring ""
    i16be 6
    cstring "frames"
    i16be 154 22 210 38 1 0
    cstring ""
end

resource 'PANl' 524 "Reference Interval"
    i16be 0
    cstring "Frames from one reference frame to the next."
    i16be 2
    i16be 5
    cstring "Reference every"
    i16be 110 20 160 38 49 0
    cstring ""
    i16be 6
    cstring "frames"
    i16be 164 22 220 38 1 0
    cstring ""
end

resource 'PANl' 525 "Video 25"
    i16be 1
    cstring ""
    i16be 0
end

resource 'PANl' 526 "Video 26"
    i16be 1
    cstring ""
    i16be 0
end

resource 'PANl' 527 "Audience: 28K modem"
    i16be 1
    cstring "The RealVideo codec, rate and frame rate of this audience."
    i16be 5
    i16be 4
    cstring ""
    i16be 0 20 250 40 0 1
    cstring ""
    i16be 5
    cstring "Rate:"
    i16be 60 44 110 62 49 0
    cstring ""
    i16be 6
    cstring "Kbits/sec"
    i16be 114 46 180 62 1 0
    cstring ""
    i16be 5
    cstring "Frame rate:"
    i16be 80 68 120 86 49 0
    cstring ""
    i16be 6
    cstring "fps"
    i16be 124 70 150 86 1 0
    cstring ""
end

resource 'PANl' 528 "Audience: 56K modem"
    i16be 1
    cstring "The RealVideo codec, rate and frame rate of this audience."
    i16be 5
    i16be 4
    cstring ""
    i16be 0 20 250 40 0 1
    cstring ""
    i16be 5
    cstring "Rate:"
    i16be 60 44 110 62 49 0
    cstring ""
    i16be 6
    cstring "Kbits/sec"
    i16be 114 46 180 62 1 0
    cstring ""
    i16be 5
    cstring "Frame rate:"
    i16be 80 68 120 86 49 0
    cstring ""
    i16be 6
    cstring "fps"
    i16be 124 70 150 86 1 0
    cstring ""
end

resource 'PANl' 529 "Audience: Single ISDN"
    i16be 1
    cstring "The RealVideo codec, rate and frame rate of this audience."
    i16be 5
    i16be 4
    cstring ""
    i16be 0 20 250 40 0 1
    cstring ""
    i16be 5
    cstring "Rate:"
    i16be 60 44 110 62 49 0
    cstring ""
    i16be 6
    cstring "Kbits/sec"
    i16be 114 46 180 62 1 0
    cstring ""
    i16be 5
    cstring "Frame rate:"
    i16be 80 68 120 86 49 0
    cstring ""
    i16be 6
    cstring "fps"
    i16be 124 70 150 86 1 0
    cstring ""
end

resource 'PANl' 530 "Audience: Dual ISDN"
    i16be 1
    cstring "The RealVideo codec, rate and frame rate of this audience."
    i16be 5
    i16be 4
    cstring ""
    i16be 0 20 250 40 0 1
    cstring ""
    i16be 5
    cstring "Rate:"
    i16be 60 44 110 62 49 0
    cstring ""
    i16be 6
    cstring "Kbits/sec"
    i16be 114 46 180 62 1 0
    cstring ""
    i16be 5
    cstring "Frame rate:"
    i16be 80 68 120 86 49 0
    cstring ""
    i16be 6
    cstring "fps"
    i16be 124 70 150 86 1 0
    cstring ""
end

resource 'PANl' 531 "Audience: Corporate LAN"
    i16be 1
    cstring "The RealVideo codec, rate and frame rate of this audience."
    i16be 5
    i16be 4
    cstring ""
    i16be 0 20 250 40 0 1
    cstring ""
    i16be 5
    cstring "Rate:"
    i16be 60 44 110 62 49 0
    cstring ""
    i16be 6
    cstring "Kbits/sec"
    i16be 114 46 180 62 1 0
    cstring ""
    i16be 5
    cstring "Frame rate:"
    i16be 80 68 120 86 49 0
    cstring ""
    i16be 6
    cstring "fps"
    i16be 124 70 150 86 1 0
    cstring ""
end

resource 'PANl' 532 "Audience: DSL or cable"
    i16be 1
    cstring "The RealVideo codec, rate and frame rate of this audience."
    i16be 5
    i16be 4
    cstring ""
    i16be 0 20 250 40 0 1
    cstring ""
    i16be 5
    cstring "Rate:"
    i16be 60 44 110 62 49 0
    cstring ""
    i16be 6
    cstring "Kbits/sec"
    i16be 114 46 180 62 1 0
    cstring ""
    i16be 5
    cstring "Frame rate:"
    i16be 80 68 120 86 49 0
    cstring ""
    i16be 6
    cstring "fps"
    i16be 124 70 150 86 1 0
    cstring ""
end

resource 'PANl' 533 "RealVideo Options"
    i16be 1
    cstring "How RealVideo spends its bits."
    i16be 3
    i16be 4
    cstring ""
    i16be 0 20 200 40 3533 1
    cstring ""
    i16be 4
    cstring ""
    i16be 110 44 250 64 3534 1
    cstring ""
    i16be 6
    cstring "When short of bits:"
    i16be 0 46 106 62 1 0
    cstring ""
end

resource 'PANl' 534 "Total Data Rate"
    i16be 1
    cstring "Video and sound together."
    i16be 1
    i16be 6
    cstring ""
    i16be 0 20 250 36 1 0
    cstring ""
end
