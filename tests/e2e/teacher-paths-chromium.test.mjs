// The teacher's main paths on headless Chromium, the engine of the Windows web view, through
// kovrel-test-host and the web-message bridge.
import { register } from './scenarios/teacher-paths.mjs';
import { startChromiumProgram } from './chromium-harness.mjs';

register(startChromiumProgram);
