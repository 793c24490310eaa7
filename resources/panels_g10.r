# Advanced Settings, tab 10 (alternates): panels 1001-1009. Each panel is
# here so that the group has all its panels; its controls come with the group's
# routines (src/settings/ui/panels_g10.cpp).

resource 'PANl' 1001 "Alternates 1"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 1002 "Alternates 2"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 1003 "Alternates 3"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 1004 "Alternates 4"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 1005 "Alternates 5"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 1006 "Alternates 6"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 1007 "Alternates 7"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 1008 "Alternates 8"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 1009 "Alternates 9"
    i16be 0
    cstring ""
    i16be 0
end
