# Web companion files and alternates.
resource 'STR ' 9030: "https://support.apple.com/downloads/quicktime"
