# Advanced Settings, tab 9 (fades and link): panels 901-905. Times are seconds with
# up to four decimals. The fade colour pop-ups follow the fade's colour kinds:
# 1 black, 2 white, 3 grey, 4 a colour of the user's.

resource 'MENU' 3901
    i16le 3901 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Colour"
    pstring "Black"
    u8 0 0 0 0
    pstring "White"
    u8 0 0 0 0
    pstring "Grey"
    u8 0 0 0 0
    pstring "Other Color..."
    u8 0 0 0 0
    u8 0
end

# Where the high-quality first and last frames go: 1 in the video track itself,
# 2 a track of their own at the quality of the slider.
resource 'MENU' 3904
    i16le 3904 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Where"
    pstring "In the video track"
    u8 0 0 0 0
    pstring "In a track of their own"
    u8 0 0 0 0
    u8 0
end

resource 'PANl' 901 "Video Fades"
    i16be 0
    cstring "Fades the picture in from a colour at the start, or out to one at the end."
    i16be 10
    i16be 3
    cstring "Fade in"
    i16be 0 20 80 38 0 0
    cstring ""
    i16be 3
    cstring "Fade out"
    i16be 0 44 80 62 0 0
    cstring ""
    i16be 6
    cstring "from"
    i16be 84 22 114 38 1 0
    cstring ""
    i16be 4
    cstring ""
    i16be 116 20 236 40 3901 1
    cstring ""
    i16be 5
    cstring "over"
    i16be 280 20 330 38 81 0
    cstring "The fade's length in seconds."
    i16be 6
    cstring "seconds"
    i16be 334 22 400 38 1 0
    cstring ""
    i16be 6
    cstring "to"
    i16be 84 46 114 62 1 0
    cstring ""
    i16be 4
    cstring ""
    i16be 116 44 236 64 3901 1
    cstring ""
    i16be 5
    cstring "over"
    i16be 280 44 330 62 81 0
    cstring "The fade's length in seconds."
    i16be 6
    cstring "seconds"
    i16be 334 46 400 62 1 0
    cstring ""
end

resource 'PANl' 902 "Audio Fades"
    i16be 0
    cstring "Fades the sound in at the start, or out at the end."
    i16be 6
    i16be 3
    cstring "Fade in"
    i16be 0 20 80 38 0 0
    cstring ""
    i16be 3
    cstring "Fade out"
    i16be 0 44 80 62 0 0
    cstring ""
    i16be 5
    cstring "over"
    i16be 130 20 180 38 81 0
    cstring "The fade's length in seconds."
    i16be 6
    cstring "seconds"
    i16be 184 22 250 38 1 0
    cstring ""
    i16be 5
    cstring "over"
    i16be 130 44 180 62 81 0
    cstring "The fade's length in seconds."
    i16be 6
    cstring "seconds"
    i16be 184 46 250 62 1 0
    cstring ""
end

resource 'PANl' 903 "Hold First and Last Frames"
    i16be 0
    cstring "Shows the first frame longer before the movie starts, or the last one after it ends."
    i16be 6
    i16be 3
    cstring "Hold first frame"
    i16be 0 20 130 38 0 0
    cstring ""
    i16be 3
    cstring "Hold last frame"
    i16be 0 44 130 62 0 0
    cstring ""
    i16be 5
    cstring "for"
    i16be 170 20 220 38 81 0
    cstring "How long the frame is held, in seconds."
    i16be 6
    cstring "seconds"
    i16be 224 22 290 38 1 0
    cstring ""
    i16be 5
    cstring "for"
    i16be 170 44 220 62 81 0
    cstring "How long the frame is held, in seconds."
    i16be 6
    cstring "seconds"
    i16be 224 46 290 62 1 0
    cstring ""
end

resource 'PANl' 904 "High-Quality First and Last Frames"
    i16be 0
    cstring "Compresses the first or last frame at a high quality, for a good still before and after playing."
    i16be 5
    i16be 3
    cstring "First frame"
    i16be 0 20 110 38 0 0
    cstring ""
    i16be 3
    cstring "Last frame"
    i16be 0 44 110 62 0 0
    cstring ""
    i16be 7
    cstring ""
    i16be 180 70 380 88 0 100
    cstring "Quality of the frames in their own track."
    i16be 6
    cstring "Quality:"
    i16be 120 72 178 88 1 0
    cstring ""
    i16be 4
    cstring ""
    i16be 120 20 320 40 3904 1
    cstring ""
end

resource 'PANl' 905 "URL Link"
    i16be 0
    cstring "A click on the movie opens this address."
    i16be 1
    i16be 5
    cstring "URL:"
    i16be 40 20 400 38 17 0
    cstring "The address is kept exactly as typed."
end
