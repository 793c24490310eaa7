# Video and audio processing.

resource 'ERRs' 2101: "Unable to process audio: Sound Manager 3.3 or later is required."

# Setting up the video frame buffers
resource 'ERRs' 2203: "The output image has no area: check the image size and cropping."
resource 'ERRs' 2204: "Not enough memory for the video work frames."
resource 'ERRs' 2205: "Not enough memory for the video work frames."
resource 'ERRs' 2206: "Not enough memory for the effects and preview frames."
resource 'ERRs' 2208: "Not enough memory for the dither frame."
resource 'ERRs' 2209: "Not enough memory for the static mask frame."
resource 'ERRs' 2210: "Not enough memory for the compressed-frame preview."

# The static mask
resource 'ERRs' 2215: "Unable to apply the static mask to the video frame."
resource 'ERRs' 2218: "Cannot find the picture of the static mask."
resource 'ERRs' 2220: "Not enough memory for the static mask."
resource 'ERRs' 2221: "Cannot load the picture of the static mask."
resource 'ERRs' 2222: "Cannot read the background frame for the static mask."

# Scaling
resource 'ERRs' 2301: "Unable to scale the video frame."
