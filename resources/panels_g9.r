# Advanced Settings, tab 9 (fades and link): panels 901-905. Each panel is
# here so that the group has all its panels; its controls come with the group's
# routines (src/settings/ui/panels_g9.cpp).

resource 'PANl' 901 "Fades and Link 1"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 902 "Fades and Link 2"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 903 "Fades and Link 3"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 904 "Fades and Link 4"
    i16be 0
    cstring ""
    i16be 0
end

resource 'PANl' 905 "Fades and Link 5"
    i16be 0
    cstring ""
    i16be 0
end
