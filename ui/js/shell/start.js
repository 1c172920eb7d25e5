// Entry point of the page: starts the application shell on this document
// once every unit has registered (module scripts run after parsing).
import { startShell } from '../../app.js';

startShell(document);
