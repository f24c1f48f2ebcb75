# player tests
