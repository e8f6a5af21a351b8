namespace quarl { extern const char kVersion[]; const char kVersion[] = "0.4.6"; }
