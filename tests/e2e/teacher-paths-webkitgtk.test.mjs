// The teacher's main paths in the real program on WebKitGTK: the same scenarios as on Chromium.
import { register } from './scenarios/teacher-paths.mjs';
import { startProgram } from './harness.mjs';

register(startProgram);
