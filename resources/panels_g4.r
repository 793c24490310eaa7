# Advanced Settings, tab 4 (adjustments): panels 401-408. Each panel is
# here so that the group has all its panels; its controls come with the group's
# routines (src/settings/ui/panels_g4.cpp).

resource 'PANl' 401 "Adjustments 1"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 402 "Adjustments 2"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 403 "Adjustments 3"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 404 "Adjustments 4"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 405 "Adjustments 5"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 406 "Adjustments 6"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 407 "Adjustments 7"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 408 "Adjustments 8"
    i16be 0
    cstring ""
    i16be 0
end
