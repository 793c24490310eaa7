# The completion and error chimes (made by sounds/make_chimes.py).
resource 'WAVE' 1000 "SUCCESS_WAV"
    file "sounds/success.wav"
end

resource 'WAVE' 1001 "ERROR_WAV"
    file "sounds/error.wav"
end
