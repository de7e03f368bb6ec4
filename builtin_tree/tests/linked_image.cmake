# placeholder, written by the linked-image tests
