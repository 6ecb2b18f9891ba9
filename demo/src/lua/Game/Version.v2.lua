return { text = "v2" }
