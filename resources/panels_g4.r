# Advanced Settings, tab 4 (adjustments and effects): panels 401-408. Words are
# big-endian: always-on, help, count, then per item: type, title, left top right
# bottom (from the panel's corner), two creation numbers (a slider's range, a
# label's style), help. Panel 408 has one row per effect slot: switch, choose
# button, the effect's name.

resource 'PANl' 401 "Gamma"
    i16be 0
    cstring "Brightens or darkens the middle tones."
    i16be 1
    i16be 7
    cstring ""
    i16be 0 20 220 50 -100 100
    cstring "Gamma in percent: above 0 brightens the middle tones."
end

resource 'PANl' 402 "Brightness"
    i16be 0
    cstring "Makes every frame lighter or darker."
    i16be 1
    i16be 7
    cstring ""
    i16be 0 20 220 50 -100 100
    cstring "Brightness in percent."
end

resource 'PANl' 403 "Contrast"
    i16be 0
    cstring "Spreads or narrows the tones."
    i16be 1
    i16be 7
    cstring ""
    i16be 0 20 220 50 -100 100
    cstring "Contrast in percent."
end

resource 'PANl' 404 "Black Restore"
    i16be 0
    cstring "Makes the darkest tones black."
    i16be 4
    i16be 6
    cstring "Level"
    i16be 0 24 90 40 1 0
    cstring ""
    i16be 7
    cstring ""
    i16be 95 20 295 50 0 100
    cstring "Tones below this level become black."
    i16be 6
    cstring "Smoothing"
    i16be 0 58 90 74 1 0
    cstring ""
    i16be 7
    cstring ""
    i16be 95 54 295 84 0 100
    cstring "How gently the tones above the level follow."
end

resource 'PANl' 405 "White Restore"
    i16be 0
    cstring "Makes the lightest tones white."
    i16be 4
    i16be 6
    cstring "Level"
    i16be 0 24 90 40 1 0
    cstring ""
    i16be 7
    cstring ""
    i16be 95 20 295 50 0 100
    cstring "Tones above this level become white."
    i16be 6
    cstring "Smoothing"
    i16be 0 58 90 74 1 0
    cstring ""
    i16be 7
    cstring ""
    i16be 95 54 295 84 0 100
    cstring "How gently the tones below the level follow."
end

resource 'PANl' 406 "Hue"
    i16be 0
    cstring "Turns every colour round the colour wheel."
    i16be 1
    i16be 7
    cstring ""
    i16be 0 20 290 50 -300 300
    cstring "Hue shift: 300 turns the colours a quarter of the wheel."
end

resource 'PANl' 407 "Saturation"
    i16be 0
    cstring "Makes colours stronger or weaker."
    i16be 1
    i16be 7
    cstring ""
    i16be 0 20 220 50 -100 100
    cstring "Saturation in percent; -100 gives grey."
end

resource 'PANl' 408 "Video Effects"
    i16be 0
    cstring "Up to four effects applied to every frame."
    i16be 12
    i16be 3
    cstring "Effect 1"
    i16be 0 20 80 38 0 0
    cstring "Uses this effect slot."
    i16be 1
    cstring "Choose..."
    i16be 84 19 164 39 0 0
    cstring "Chooses the effect and its parameters."
    i16be 6
    cstring ""
    i16be 170 21 290 37 1 0
    cstring ""
    i16be 3
    cstring "Effect 2"
    i16be 0 44 80 62 0 0
    cstring "Uses this effect slot."
    i16be 1
    cstring "Choose..."
    i16be 84 43 164 63 0 0
    cstring "Chooses the effect and its parameters."
    i16be 6
    cstring ""
    i16be 170 45 290 61 1 0
    cstring ""
    i16be 3
    cstring "Effect 3"
    i16be 0 68 80 86 0 0
    cstring "Uses this effect slot."
    i16be 1
    cstring "Choose..."
    i16be 84 67 164 87 0 0
    cstring "Chooses the effect and its parameters."
    i16be 6
    cstring ""
    i16be 170 69 290 85 1 0
    cstring ""
    i16be 3
    cstring "Effect 4"
    i16be 0 92 80 110 0 0
    cstring "Uses this effect slot."
    i16be 1
    cstring "Choose..."
    i16be 84 91 164 111 0 0
    cstring "Chooses the effect and its parameters."
    i16be 6
    cstring ""
    i16be 170 93 290 109 1 0
    cstring ""
end
