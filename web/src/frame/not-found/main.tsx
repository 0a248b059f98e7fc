import { mountPage } from "../root-frame";
import { NotFoundPage } from "./not-found-page";

mountPage(<NotFoundPage />);
