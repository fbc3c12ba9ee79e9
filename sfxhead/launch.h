#ifndef SFXHEAD_LAUNCH_H
#define SFXHEAD_LAUNCH_H

// Builds RunParams from the command line, starts RunFile through the shell with WorkDir as its
// working directory, waits for it and stores its exit code in ExitCode. A failed start ends the
// run with RunFile as the subject.
void LaunchRunFile();

#endif
