import { NotFoundPage } from "../not-found/not-found-page";
import { mountPage } from "../root-frame";
import { LandingPage } from "./landing-page";

// The host answers every unknown address with this start page; anything but "/" is not found.
const isStart = location.pathname === "/" || location.pathname === "/index.html";
if (!isStart) document.title = "404: This page could not be found.";
mountPage(isStart ? <LandingPage /> : <NotFoundPage />);
