# Advanced Settings, tab 3 (image): panels 301-316 and the menus of their pop-ups.
# Words are big-endian: always-on, help, count, then per item: type, title,
# left top right bottom (from the panel's corner), two creation numbers (a pop-up's
# menu and style, a slider's range, a field's or label's style), help.
# Panels 304, 308 and 316 are never shown.

resource 'MENU' 3301
    i16le 3301 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Crop"
    pstring "Manual (drawn in the Source window)"
    u8 0 0 0 0
    pstring "Numeric (margins)"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3302
    i16le 3302 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Size"
    pstring "Scale to the cropped source"
    u8 0 0 0 0
    pstring "Use this size"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3306
    i16le 3306 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Scaler"
    pstring "Fast"
    u8 0 0 0 0
    pstring "Standard"
    u8 0 0 0 0
    pstring "Best quality (sine)"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3308
    i16le 3308 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Resolution"
    pstring "Full"
    u8 0 0 0 0
    pstring "75%"
    u8 0 0 0 0
    pstring "50%"
    u8 0 0 0 0
    pstring "Stored at"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3309
    i16le 3309 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Deinterlace"
    pstring "Blend fields"
    u8 0 0 0 0
    pstring "Odd field"
    u8 0 0 0 0
    pstring "Even field"
    u8 0 0 0 0
    pstring "Inverse telecine"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3310
    i16le 3310 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Blur"
    pstring "Mild"
    u8 0 0 0 0
    pstring "Moderate"
    u8 0 0 0 0
    pstring "Extreme"
    u8 0 0 0 0
    pstring "Gaussian"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3311
    i16le 3311 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Noise"
    pstring "Light"
    u8 0 0 0 0
    pstring "Medium"
    u8 0 0 0 0
    pstring "Heavy"
    u8 0 0 0 0
    pstring "Custom thresholds"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3312
    i16le 3312 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Place"
    pstring "Before scaling"
    u8 0 0 0 0
    pstring "After scaling"
    u8 0 0 0 0
    pstring "Before and after scaling"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3313
    i16le 3313 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Palette"
    pstring "From the source"
    u8 0 0 0 0
    pstring "Existing palette"
    u8 0 0 0 0
    pstring "Create"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3314
    i16le 3314 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Dither"
    pstring "None"
    u8 0 0 0 0
    pstring "Diffusion"
    u8 0 0 0 0
    pstring "Plain copy"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3315
    i16le 3315 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Dominance"
    pstring "Shift up one line"
    u8 0 0 0 0
    pstring "Shift down one line"
    u8 0 0 0 0
    pstring "Swap the fields"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3316
    i16le 3316 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Still"
    pstring "One frame"
    u8 0 0 0 0
    pstring "Several frames"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3317
    i16le 3317 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Frames"
    pstring "1"
    u8 0 0 0 0
    pstring "2"
    u8 0 0 0 0
    pstring "3"
    u8 0 0 0 0
    pstring "4"
    u8 0 0 0 0
    pstring "5"
    u8 0 0 0 0
    pstring "6"
    u8 0 0 0 0
    pstring "7"
    u8 0 0 0 0
    pstring "8"
    u8 0 0 0 0
    pstring "9"
    u8 0 0 0 0
    pstring "10"
    u8 0 0 0 0
    u8 0
end

resource 'MENU' 3318
    i16le 3318 0 0 0 0
    u32le 0xFFFFFFFF
    pstring "Standard"
    pstring "NTSC"
    u8 0 0 0 0
    pstring "PAL"
    u8 0 0 0 0
    pstring "160 x 120"
    u8 0 0 0 0
    u8 0
end

resource 'PANl' 301 "Crop"
    i16be 0
    cstring "Cuts the edges off every frame."
    i16be 8
    i16be 4
    cstring ""
    i16be 0 20 290 40 3301 1
    cstring "Draw the crop in the Source window, or give margins."
    i16be 6
    cstring "Drawn in the Source window."
    i16be 0 44 290 60 1 0
    cstring ""
    i16be 3
    cstring "Keep the proportions"
    i16be 0 62 166 80 0 0
    cstring "The marquee keeps the source's shape."
    i16be 3
    cstring "Multiples of 4"
    i16be 170 62 290 80 0 0
    cstring "The marquee's sides stay multiples of 4 pixels."
    i16be 5
    cstring "Left:"
    i16be 50 44 110 62 49 0
    cstring "Pixels cut from the left edge."
    i16be 5
    cstring "Top:"
    i16be 180 44 240 62 49 0
    cstring "Pixels cut from the top edge."
    i16be 5
    cstring "Right:"
    i16be 50 66 110 84 49 0
    cstring "Pixels cut from the right edge."
    i16be 5
    cstring "Bottom:"
    i16be 180 66 240 84 49 0
    cstring "Pixels cut from the bottom edge."
end

resource 'PANl' 302 "Image Size"
    i16be 0
    cstring "The size of the output frames."
    i16be 11
    i16be 5
    cstring "Width:"
    i16be 50 44 110 62 49 0
    cstring "Width of the output frames in pixels."
    i16be 5
    cstring "Height:"
    i16be 180 44 240 62 49 0
    cstring "Height of the output frames in pixels."
    i16be 4
    cstring ""
    i16be 0 20 250 40 3302 1
    cstring ""
    i16be 6
    cstring ""
    i16be 250 44 290 62 1 0
    cstring ""
    i16be 6
    cstring "Scaling:"
    i16be 0 68 75 84 1 0
    cstring ""
    i16be 4
    cstring ""
    i16be 80 66 270 86 3306 1
    cstring "How frames are scaled."
    i16be 6
    cstring "Stored:"
    i16be 0 92 75 108 1 0
    cstring ""
    i16be 4
    cstring ""
    i16be 80 90 270 110 3308 1
    cstring "The size the movie is compressed at; it plays at the display size."
    i16be 5
    cstring "Width:"
    i16be 50 114 110 132 49 0
    cstring "Stored width in pixels."
    i16be 5
    cstring "Height:"
    i16be 180 114 240 132 49 0
    cstring "Stored height in pixels."
    i16be 6
    cstring "Plays at the display size."
    i16be 0 114 290 130 1 0
    cstring ""
end

resource 'PANl' 303 "MPEG Aspect"
    i16be 0
    cstring "The pixel or display aspect written into MPEG output."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 250 40 0 1
    cstring ""
end

resource 'PANl' 304 "Image 4"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 305 "Deinterlace"
    i16be 0
    cstring "Makes whole frames from the two fields of interlaced video."
    i16be 3
    i16be 4
    cstring ""
    i16be 0 20 250 40 3309 1
    cstring ""
    i16be 3
    cstring "Drop the unmatched fields"
    i16be 0 44 250 62 0 0
    cstring "Otherwise frames without a match are blended."
    i16be 6
    cstring "Restores the film frames."
    i16be 0 64 290 80 1 0
    cstring ""
end

resource 'PANl' 306 "Blur"
    i16be 0
    cstring "Softens every frame."
    i16be 5
    i16be 4
    cstring ""
    i16be 0 20 250 40 3310 1
    cstring ""
    i16be 12
    cstring ""
    i16be 0 46 200 76 1 100
    cstring "Radius of the gaussian blur in pixels."
    i16be 6
    cstring "Radius"
    i16be 210 50 295 66 1 0
    cstring ""
    i16be 7
    cstring ""
    i16be 0 80 200 110 0 200
    cstring "Strength of the blur in percent."
    i16be 6
    cstring "Amount"
    i16be 210 84 295 100 1 0
    cstring ""
end

resource 'PANl' 307 "Unsharp Mask"
    i16be 0
    cstring "Sharpens every frame."
    i16be 4
    i16be 12
    cstring ""
    i16be 0 20 200 50 1 100
    cstring "Radius of the mask in pixels."
    i16be 6
    cstring "Radius"
    i16be 210 24 295 40 1 0
    cstring ""
    i16be 7
    cstring ""
    i16be 0 54 200 84 0 200
    cstring "Strength of the sharpening in percent."
    i16be 6
    cstring "Amount"
    i16be 210 58 295 74 1 0
    cstring ""
end

resource 'PANl' 308 "Image 8"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 309 "Noise Reduction"
    i16be 0
    cstring "Smooths noise that changes from frame to frame."
    i16be 7
    i16be 4
    cstring ""
    i16be 0 20 250 40 3311 1
    cstring ""
    i16be 6
    cstring "Thresholds (percent):"
    i16be 0 44 180 60 1 0
    cstring ""
    i16be 5
    cstring ""
    i16be 185 44 220 62 49 0
    cstring "Changes smaller than this are smoothed."
    i16be 6
    cstring "to"
    i16be 225 44 250 60 1 0
    cstring ""
    i16be 5
    cstring ""
    i16be 255 44 290 62 49 0
    cstring "Changes larger than this are kept."
    i16be 4
    cstring ""
    i16be 0 66 250 86 3312 1
    cstring "Where in the chain the filter runs."
    i16be 5
    cstring "Passes:"
    i16be 70 90 110 108 49 0
    cstring "How many times the filter runs."
end

resource 'PANl' 310 "Static Mask"
    i16be 0
    cstring "Blends a still picture over the frames' unchanging parts."
    i16be 3
    i16be 1
    cstring "Choose Image..."
    i16be 0 20 120 40 0 0
    cstring "Chooses the mask picture."
    i16be 6
    cstring ""
    i16be 130 22 290 38 1 0
    cstring ""
    i16be 13
    cstring ""
    i16be 0 44 80 104 4 0
    cstring ""
end

resource 'PANl' 311 "Watermark"
    i16be 0
    cstring "Puts a picture over every frame."
    i16be 3
    i16be 1
    cstring "Choose Image..."
    i16be 0 20 120 40 0 0
    cstring "Chooses the watermark picture."
    i16be 6
    cstring ""
    i16be 130 22 290 38 1 0
    cstring ""
    i16be 13
    cstring ""
    i16be 0 44 80 104 2 0
    cstring ""
end

resource 'PANl' 312 "Palette"
    i16be 0
    cstring "The colours of 8-bit output."
    i16be 9
    i16be 4
    cstring ""
    i16be 0 20 200 40 3313 1
    cstring ""
    i16be 5
    cstring "Colours:"
    i16be 70 44 110 62 49 0
    cstring "Number of colours to create, 2 to 256."
    i16be 4
    cstring ""
    i16be 120 43 210 63 0 1
    cstring "Common colour counts."
    i16be 3
    cstring "One palette for every item"
    i16be 0 66 250 84 0 0
    cstring "Every item of the batch shares the palette made."
    i16be 1
    cstring "Set Palette..."
    i16be 0 44 120 64 0 0
    cstring "Reads a palette from a movie or picture."
    i16be 6
    cstring ""
    i16be 130 46 290 62 1 0
    cstring ""
    i16be 13
    cstring ""
    i16be 0 68 128 100 1 0
    cstring ""
    i16be 6
    cstring "Dither:"
    i16be 0 106 60 122 1 0
    cstring ""
    i16be 4
    cstring ""
    i16be 60 104 250 124 3314 1
    cstring "How GIF output reduces its colours."
end

resource 'PANl' 313 "Field Dominance"
    i16be 0
    cstring "Corrects video whose fields are in the wrong order."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 250 40 3315 1
    cstring ""
end

resource 'PANl' 314 "Enhanced Still"
    i16be 0
    cstring "Makes a still from several frames of a movie."
    i16be 3
    i16be 4
    cstring ""
    i16be 0 20 200 40 3316 1
    cstring ""
    i16be 6
    cstring "Frames:"
    i16be 0 46 75 62 1 0
    cstring ""
    i16be 4
    cstring ""
    i16be 80 44 170 64 3317 1
    cstring "How many frames are combined."
end

resource 'PANl' 315 "Video Standard"
    i16be 0
    cstring "The television standard of DV and MPEG output."
    i16be 1
    i16be 4
    cstring ""
    i16be 0 20 250 40 3318 1
    cstring "Sets the frame size, rate and pixel aspect."
end

resource 'PANl' 316 "Image 16"
    i16be 0
    cstring ""
    i16be 0
end
