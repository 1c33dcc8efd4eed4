# The window and its Qt stand-ins are added here.
