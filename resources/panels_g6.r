# Advanced Settings, tab 6 (sorenson video): panels 601-606. Each panel is
# here so that the group has all its panels; its controls come with the group's
# routines (src/settings/ui/panels_g6.cpp).

resource 'PANl' 601 "Sorenson Video 1"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 602 "Sorenson Video 2"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 603 "Sorenson Video 3"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 604 "Sorenson Video 4"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 605 "Sorenson Video 5"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 606 "Sorenson Video 6"
    i16be 0
    cstring ""
    i16be 0
end
